// Device and layout queries: the host decides every value, the library copies.
#include "api/device_decode.h"
#include "api/device_info_decode.h"
#include "api/envelope.h"
#include "api/export_frame.h"
#include "api/library.h"
#include "api/plain_request.h"
#include "api/positions_decode.h"

namespace sdk {
namespace {

Json deviceIndexParams(int32_t deviceIndex) {
    Json params;
    params["deviceIndex"] = Json(deviceIndex);
    return params;
}

// The frequent queries' requests, written straight into the frame. Made once
// and never destroyed: a library thread may still send one while the static
// destructors run. The exchange makes the connection check, C, itself (a
// dead connection sends nothing and stores ErrHostUnreachable), so the
// exports whose last check C is leave it to the exchange.
Reply callPlain(const PlainRequest& request, int32_t value, ReplyError rule) {
    FrameBuffer frame;
    request.put(frame, value);
    return Reply(frame, rule);
}

const PlainRequest& deviceCountRequest() {
    static const PlainRequest* const request = new PlainRequest(method::kGetDeviceCount);
    return *request;
}

const PlainRequest& deviceInfoRequest() {
    static const PlainRequest* const request =
        new PlainRequest(method::kGetDeviceInfo, "deviceIndex");
    return *request;
}

const PlainRequest& positionsRequest() {
    static const PlainRequest* const request = new PlainRequest(method::kGetLedPositions);
    return *request;
}

const PlainRequest& devicePositionsRequest() {
    static const PlainRequest* const request =
        new PlainRequest(method::kGetLedPositionsByDeviceIndex, "deviceIndex");
    return *request;
}

bool isLetter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The positions of a reply's text, by the one-pass reading where it applies.
const HexlumeLedPositions* retainPositions(PositionsReply& positions) {
    ResultStore& store = library().results;
    HexlumeLedPositions decoded = positions.retain(store);
    HexlumeLedPositions* record = store.newLedPositions();
    *record = decoded;
    setLastError(ErrSuccess);
    return record;
}

// The checks of both property queries, in their order: the null `value`
// test comes before them, in the export.
bool checkPropertyQuery(int32_t deviceIndex, int32_t propertyId, int32_t typeMask) {
    return checkHandshake() && checkVersion(6) &&
           checkArgument(deviceIndex >= 0 && (propertyId & typeMask) != 0) && checkConnection();
}

// The host's code is the last error, whether or not it sent a "result".
Reply queryProperty(int32_t deviceIndex, int32_t propertyId, const char* methodName) {
    Json params = deviceIndexParams(deviceIndex);
    params["propertyId"] = Json(propertyId);
    return call(buildRequest(methodName, std::move(params)), ReplyError::FromHost);
}

}  // namespace
}  // namespace sdk

using namespace sdk;

extern "C" HEXLUME_API int32_t HexlumeGetDeviceCount(void) {
    return guardedExport<int32_t>(-1, []() -> int32_t {
        if (!checkHandshake()) {
            return -1;
        }
        const Reply reply = callPlain(deviceCountRequest(), 0, ReplyError::Success);  // C
        return reply.received() ? reply.result().asInt() : -1;
    });
}

extern "C" HEXLUME_API const HexlumeDeviceInfo* HexlumeGetDeviceInfo(int32_t deviceIndex) {
    return guardedExport<const HexlumeDeviceInfo*>(
        nullptr, [deviceIndex]() -> const HexlumeDeviceInfo* {
            if (!checkHandshake() || !checkArgument(deviceIndex >= 0)) {
                return nullptr;
            }
            const Reply reply =
                callPlain(deviceInfoRequest(), deviceIndex, ReplyError::Success);  // C
            if (!reply.received()) {
                return nullptr;
            }
            const DeviceInfoReply device(reply.text());
            if (device.resultIsNull()) {
                fail(ErrInvalidArgument);
                return nullptr;
            }
            return device.retain(library().results);
        });
}

extern "C" HEXLUME_API const HexlumeLedPositions* HexlumeGetLedPositions(void) {
    return guardedExport<const HexlumeLedPositions*>(nullptr, []() -> const HexlumeLedPositions* {
        if (!checkHandshake()) {
            return nullptr;
        }
        const Reply reply = callPlain(positionsRequest(), 0, ReplyError::Success);  // C
        if (!reply.received()) {
            return nullptr;
        }
        PositionsReply positions(reply.text());
        return retainPositions(positions);
    });
}

extern "C" HEXLUME_API const HexlumeLedPositions* HexlumeGetLedPositionsByDeviceIndex(
    int32_t deviceIndex) {
    return guardedExport<const HexlumeLedPositions*>(
        nullptr, [deviceIndex]() -> const HexlumeLedPositions* {
            if (!checkHandshake() || !checkArgument(deviceIndex >= 0) || !checkConnection() ||
                !checkVersion(3)) {
                return nullptr;
            }
            // The host's code is read with the positions, in the same pass.
            const Reply reply =
                callPlain(devicePositionsRequest(), deviceIndex, ReplyError::Success);
            if (!reply.received()) {
                return nullptr;
            }
            PositionsReply positions(reply.text());
            if (positions.errorCode() != ErrSuccess) {
                setLastError(positions.errorCode());
                return nullptr;
            }
            return retainPositions(positions);
        });
}

extern "C" HEXLUME_API int32_t HexlumeGetLedIdForKeyName(char keyName) {
    return guardedExport<int32_t>(0, [keyName]() -> int32_t {
        if (!checkHandshake() || !checkArgument(isLetter(keyName)) || !checkConnection()) {
            return 0;
        }
        Json params;
        params["keyName"] = Json(static_cast<int32_t>(static_cast<unsigned char>(keyName)));
        const Reply reply =
            call(buildRequest(method::kGetLedIdForKeyName, std::move(params)), ReplyError::Success);
        return reply.received() ? reply.result().asInt() : 0;
    });
}

extern "C" HEXLUME_API bool HexlumeGetBoolPropertyValue(int32_t deviceIndex, int32_t propertyId,
                                                        bool* value) {
    return guardedExport(false, [=]() {
        if (!checkArgument(value != nullptr) ||
            !checkPropertyQuery(deviceIndex, propertyId, 0x1000)) {
            return false;
        }
        const Reply reply = queryProperty(deviceIndex, propertyId, method::kGetBoolPropertyValue);
        const Json* result = reply.json().find("result");
        if (result == nullptr) {
            return false;
        }
        *value = result->asBool();
        return true;
    });
}

extern "C" HEXLUME_API bool HexlumeGetInt32PropertyValue(int32_t deviceIndex, int32_t propertyId,
                                                         int32_t* value) {
    return guardedExport(false, [=]() {
        if (!checkArgument(value != nullptr) ||
            !checkPropertyQuery(deviceIndex, propertyId, 0x2000)) {
            return false;
        }
        const Reply reply = queryProperty(deviceIndex, propertyId, method::kGetInt32PropertyValue);
        const Json* result = reply.json().find("result");
        if (result == nullptr) {
            return false;
        }
        *value = result->asInt();
        return true;
    });
}
