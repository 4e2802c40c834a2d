// The request/reply envelope shared by every export: {"method", "params"}
// out, {"errorCode", "result", ...} back.
#pragma once

#include <string>

#include "json/json.h"
#include "transport/frame_buffer.h"

namespace sdk {

// The 18 method names, sent exactly as the host expects them, irregular
// spellings included.
namespace method {
constexpr const char* kHandshake = "HexluemHandshakeMethod";
constexpr const char* kGetDeviceCount = "HexlumeGetDeviceCount";
constexpr const char* kGetDeviceInfo = "HexlumeGetDeviceInfo";
constexpr const char* kGetLedPositions = "HexlumeGetLedPositions";
constexpr const char* kGetLedPositionsByDeviceIndex = "HexlumeGetLedPositionsByDeviceIndex";
constexpr const char* kGetLedIdForKeyName = "HexlumeGetLedIdForKeyName";
constexpr const char* kGetBoolPropertyValue = "HexlumeGetBoolPropertyValue";
constexpr const char* kGetInt32PropertyValue = "HexlumeGetInt32PropertyValue";
constexpr const char* kSetLedsColors = "HexlumeSetLedsColors";
constexpr const char* kGetLedsColors = "HexlumeGetLedsColors";
constexpr const char* kGetLedsColorsByDeviceIndex = "HexlumeGetLedsColorsByDeviceIndex";
constexpr const char* kSetLedsColorsFlushBuffer = "HexlumeSetLedsColorsFlushBuffer";
constexpr const char* kRequestControl = "InternalAquireAccessMode";
constexpr const char* kReleaseControl = "HexluemReleaseControlMethod";
constexpr const char* kSetLayerPriority = "HexlumeSetLayerPriority";
constexpr const char* kRegisterKeypressCallback = "HexlumeRegisterKeypressCallback";
constexpr const char* kSubscribeForEvents = "HexlumeSubscribeForEventsMethod";
constexpr const char* kUnsubscribeFromEvents = "HexlumeUnsubscribeFromEventsMethod";
}  // namespace method

// {"method": methodName}, without "params".
Json buildRequest(const char* methodName);
// {"method": methodName, "params": params}.
Json buildRequest(const char* methodName, Json params);

// Writes the request and exchanges it over the current connection under
// connectionMutex. Empty on any failure, also when there is no connection.
std::string exchange(const Json& request);
// The same for a request already written as text.
std::string exchangeText(const std::string& requestText);
// The same for a request text written straight into a frame's payload.
std::string exchangeFrame(FrameBuffer& request);

// The reply as JSON; text that is not JSON gives the invalid value.
Json readReply(const std::string& text);

// A copy of the member, or the invalid value when the reply has none.
Json replyMember(const Json& reply, const char* key);

// The integer reading of "errorCode" (0 when absent).
int32_t replyErrorCode(const Json& reply);

}  // namespace sdk
