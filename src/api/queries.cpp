// Device and layout queries: the host decides every value, the library copies.
#include "api/device_decode.h"
#include "api/device_info_decode.h"
#include "api/envelope.h"
#include "api/export_frame.h"
#include "api/library.h"
#include "api/positions_decode.h"

namespace sdk {
namespace {

Json deviceIndexParams(int32_t deviceIndex) {
    Json params;
    params["deviceIndex"] = Json(deviceIndex);
    return params;
}

bool isLetter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

const HexlumeLedPositions* retainPositions(PositionsReply& reply) {
    ResultStore& store = library().results;
    HexlumeLedPositions decoded = reply.retain(store);
    HexlumeLedPositions* record = store.newLedPositions();
    *record = decoded;
    setLastError(ErrSuccess);
    return record;
}

struct PropertyAnswer {
    int32_t error;
    Json reply;  // null when nothing was received
};

PropertyAnswer queryProperty(int32_t deviceIndex, int32_t propertyId, int32_t typeMask,
                             const char* methodName) {
    auto refused = [](int32_t error) { return PropertyAnswer{error, Json()}; };
    if (!clientState().handshakeDone.load()) {
        return refused(ErrNoHandshake);
    }
    if (clientState().serverProtocolVersion.load() < 6) {
        return refused(ErrProtocolMismatch);
    }
    if (deviceIndex < 0 || (propertyId & typeMask) == 0) {
        return refused(ErrInvalidArgument);
    }
    if (!connectionAlive()) {
        return refused(ErrHostUnreachable);
    }
    Json params = deviceIndexParams(deviceIndex);
    params["propertyId"] = Json(propertyId);
    const std::string text = exchange(buildRequest(methodName, std::move(params)));
    if (text.empty()) {
        return refused(ErrHostUnreachable);
    }
    Json reply = readReply(text);
    const int32_t error = replyErrorCode(reply);
    return PropertyAnswer{error, std::move(reply)};
}

}  // namespace
}  // namespace sdk

using namespace sdk;

extern "C" HEXLUME_API int32_t HexlumeGetDeviceCount(void) {
    return guardedExport<int32_t>(-1, []() -> int32_t {
        if (!checkHandshake() || !checkConnection()) {
            return -1;
        }
        const std::string text = exchange(buildRequest(method::kGetDeviceCount));
        if (text.empty()) {
            fail(ErrHostUnreachable);
            return -1;
        }
        setLastError(ErrSuccess);
        return replyMember(readReply(text), "result").asInt();
    });
}

extern "C" HEXLUME_API const HexlumeDeviceInfo* HexlumeGetDeviceInfo(int32_t deviceIndex) {
    return guardedExport<const HexlumeDeviceInfo*>(
        nullptr, [deviceIndex]() -> const HexlumeDeviceInfo* {
            if (!checkHandshake() || !checkArgument(deviceIndex >= 0) || !checkConnection()) {
                return nullptr;
            }
            const std::string text =
                exchange(buildRequest(method::kGetDeviceInfo, deviceIndexParams(deviceIndex)));
            if (text.empty()) {
                fail(ErrHostUnreachable);
                return nullptr;
            }
            const DeviceInfoReply reply(text);
            if (reply.resultIsNull()) {
                fail(ErrInvalidArgument);
                return nullptr;
            }
            ResultStore& store = library().results;
            HexlumeDeviceInfo* info = store.newDeviceInfo();
            reply.decode(*info, store);
            setLastError(ErrSuccess);
            return info;
        });
}

extern "C" HEXLUME_API const HexlumeLedPositions* HexlumeGetLedPositions(void) {
    return guardedExport<const HexlumeLedPositions*>(nullptr, []() -> const HexlumeLedPositions* {
        if (!checkHandshake() || !checkConnection()) {
            return nullptr;
        }
        const std::string text = exchange(buildRequest(method::kGetLedPositions));
        if (text.empty()) {
            fail(ErrHostUnreachable);
            return nullptr;
        }
        PositionsReply reply(text);
        return retainPositions(reply);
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
            const std::string text = exchange(buildRequest(method::kGetLedPositionsByDeviceIndex,
                                                           deviceIndexParams(deviceIndex)));
            if (text.empty()) {
                fail(ErrHostUnreachable);
                return nullptr;
            }
            PositionsReply reply(text);
            const int32_t error = reply.errorCode();
            if (error != 0) {
                setLastError(error);
                return nullptr;
            }
            return retainPositions(reply);
        });
}

extern "C" HEXLUME_API int32_t HexlumeGetLedIdForKeyName(char keyName) {
    return guardedExport<int32_t>(0, [keyName]() -> int32_t {
        if (!checkHandshake() || !checkArgument(isLetter(keyName)) || !checkConnection()) {
            return 0;
        }
        Json params;
        params["keyName"] = Json(static_cast<int32_t>(static_cast<unsigned char>(keyName)));
        const std::string text =
            exchange(buildRequest(method::kGetLedIdForKeyName, std::move(params)));
        if (text.empty()) {
            fail(ErrHostUnreachable);
            return 0;
        }
        setLastError(ErrSuccess);
        return replyMember(readReply(text), "result").asInt();
    });
}

extern "C" HEXLUME_API bool HexlumeGetBoolPropertyValue(int32_t deviceIndex, int32_t propertyId,
                                                        bool* value) {
    return guardedExport(false, [=]() {
        if (!checkArgument(value != nullptr)) {
            return false;
        }
        PropertyAnswer answer =
            queryProperty(deviceIndex, propertyId, 0x1000, method::kGetBoolPropertyValue);
        setLastError(answer.error);
        if (!answer.reply.hasMember("result")) {
            return false;
        }
        *value = replyMember(answer.reply, "result").asBool();
        return true;
    });
}

extern "C" HEXLUME_API bool HexlumeGetInt32PropertyValue(int32_t deviceIndex, int32_t propertyId,
                                                         int32_t* value) {
    return guardedExport(false, [=]() {
        if (!checkArgument(value != nullptr)) {
            return false;
        }
        PropertyAnswer answer =
            queryProperty(deviceIndex, propertyId, 0x2000, method::kGetInt32PropertyValue);
        setLastError(answer.error);
        if (!answer.reply.hasMember("result")) {
            return false;
        }
        *value = replyMember(answer.reply, "result").asInt();
        return true;
    });
}
