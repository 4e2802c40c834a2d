// Synchronous color writes and reads, and the per-device color buffer.
#include <vector>

#include "api/color_request.h"
#include "api/envelope.h"
#include "api/export_frame.h"
#include "api/led_colors.h"
#include "api/library.h"

namespace sdk {
namespace {

// The reply of a write or a flush: the host's code becomes the last error,
// its "result" the answer.
bool passedReply(FrameBuffer& request) {
    return Reply(request, ReplyError::FromHost).resultAsBool();
}

// Copies the colors of a read reply into the caller's records by position.
bool fillColors(std::string text, int32_t count, HexlumeLedColor* colors) {
    const Reply reply(std::move(text), ReplyError::Success);
    if (!reply.received()) {
        return false;
    }
    const Json& list = reply.member("ledsColors");
    // A reply that arrived but carries no colors is reported as an invalid argument, as is a list
    // of the wrong length below.
    if (list.isNull()) {
        return fail(ErrInvalidArgument);
    }
    const std::vector<HexlumeLedColor> decoded = decodeLedColors(list.asString());
    // Checked before the first write, so a failed read leaves the caller's records untouched and
    // the loop stays inside both arrays. With 3 LEDs asked for and 2 decoded, nothing is copied.
    if (decoded.size() != static_cast<std::size_t>(count)) {
        return fail(ErrInvalidArgument);
    }
    // Only the components are copied: ledId stays the caller's, and the pairing relies on the
    // reply keeping the order of the request.
    for (int32_t i = 0; i < count; ++i) {
        colors[i].r = decoded[i].r;
        colors[i].g = decoded[i].g;
        colors[i].b = decoded[i].b;
    }
    return true;
}

// Swapping under the lock hands over the whole buffer at once and leaves an empty one. The caller
// then builds and sends the request without bufferMutex, so writers of the buffer do not wait for
// the host.
DeviceColorMap takeDeviceColorBuffer() {
    ColorBufferState& buffer = library().colorBuffer;
    DeviceColorMap taken;
    std::lock_guard<std::mutex> lock(buffer.bufferMutex);
    taken.swap(buffer.deviceColorBuffer);
    return taken;
}

}  // namespace
}  // namespace sdk

using namespace sdk;

extern "C" HEXLUME_API bool HexlumeSetLedsColors(int32_t count, const HexlumeLedColor* colors) {
    return guardedExport(false, [=]() {
        FrameBuffer request;
        // The colors are checked and written into the request in one step, whose result tells
        // whether the arguments were valid; an invalid set is never sent.
        if (!checkHandshake() || !checkArgument(putSetColorsRequest(request, count, colors))) {
            return false;
        }
        return passedReply(request);  // C: checked with the exchange
    });
}

extern "C" HEXLUME_API bool HexlumeGetLedsColors(int32_t count, HexlumeLedColor* colors) {
    return guardedExport(false, [=]() {
        // The checks stop at the first failure, so the colors are looked at only after the
        // handshake and version have passed, and the connection comes last.
        if (!checkHandshake() || !checkVersion(4) ||
            !checkArgument(checkLedColors(count, colors, kCheckLedIds)) || !checkConnection()) {
            return false;
        }
        return fillColors(exchange(buildColorsRequest(method::kGetLedsColors, count, colors)),
                          count, colors);
    });
}

extern "C" HEXLUME_API bool HexlumeGetLedsColorsByDeviceIndex(int32_t deviceIndex, int32_t count,
                                                              HexlumeLedColor* colors) {
    return guardedExport(false, [=]() {
        // Only a negative deviceIndex is turned down here; an index beyond the host's list passes
        // this comparison and goes out with the request.
        if (!checkHandshake() || !checkVersion(5) ||
            !checkArgument(deviceIndex >= 0 && checkLedColors(count, colors, kCheckLedIds)) ||
            !checkConnection()) {
            return false;
        }
        Json params;
        params["deviceIndex"] = Json(deviceIndex);
        params["ledsColors"] = Json(encodeLedColors(count, colors));
        return fillColors(
            exchange(buildRequest(method::kGetLedsColorsByDeviceIndex, std::move(params))), count,
            colors);
    });
}

extern "C" HEXLUME_API bool HexlumeSetLedsColorsBufferByDeviceIndex(int32_t deviceIndex,
                                                                    int32_t count,
                                                                    const HexlumeLedColor* colors) {
    return guardedExport(false, [=]() {
        if (!checkHandshake() || !checkVersion(5) ||
            !checkArgument(deviceIndex >= 0 && checkLedColors(count, colors, kCheckRangeAndIds)) ||
            !checkConnection()) {
            return false;
        }
        ColorBufferState& buffer = library().colorBuffer;
        std::lock_guard<std::mutex> lock(buffer.bufferMutex);
        // The first write for a device creates its map. Colors gather here until a flush,
        // synchronous or asynchronous, takes them: LED 1 red, then LED 1 blue and LED 2 green,
        // leaves two entries, with LED 1 blue.
        LedColorMap& device = buffer.deviceColorBuffer[deviceIndex];
        for (int32_t i = 0; i < count; ++i) {
            device[colors[i].ledId] = colors[i];
        }
        return true;  // the last error stays as it was
    });
}

extern "C" HEXLUME_API bool HexlumeSetLedsColorsFlushBuffer(void) {
    return guardedExport(false, []() {
        // All checks come before the buffer is taken, so a flush refused by them leaves the colors
        // in place for a later one.
        if (!checkHandshake() || !checkVersion(5) || !checkConnection()) {
            return false;
        }
        const DeviceColorMap taken = takeDeviceColorBuffer();
        FrameBuffer request;
        // An empty buffer is not a special case: the request is still sent, and the host's reply
        // decides the result.
        putFlushRequest(request, taken);
        return passedReply(request);
    });
}
