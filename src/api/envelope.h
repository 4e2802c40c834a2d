// The request/reply envelope shared by every export: {"method", "params"}
// out, {"errorCode", "result", ...} back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// What a reply sets as the export's last error.
enum class ReplyError {
    FromHost,  // the host's "errorCode"
    Success,   // ErrSuccess: the export reads the answer from other members
};

// The member itself, or the shared invalid value when `object` has none;
// valid while `object` lives.
const Json& replyMember(const Json& object, const char* key);

// One exchange's answer: every export handles its reply through this, so "no
// reply means ErrHostUnreachable" holds everywhere. The text is read as JSON
// only when something asks for it, so that exports with a reader of their
// own take the text as it came.
class Reply {
  public:
    // Takes `text` (empty: nothing came back) and stores the last error that
    // `rule` names; ErrHostUnreachable when nothing came back.
    Reply(std::string text, ReplyError rule);
    // Exchanges a request written into a frame over the current connection
    // under connectionMutex, the answer taken into the reply's own frame:
    // copied into its room when small, its block handed over when large.
    // Only a live connection is used, so an export whose last check is C
    // (checkConnection) may leave it to this, under the same lock hold.
    Reply(FrameBuffer& request, ReplyError rule);
    // Made in place only: the text may point into the reply's own frame.
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    bool received() const { return !text_.empty(); }
    // The last error this reply stored.
    int32_t error() const { return error_; }
    // The host's "errorCode" (0 when absent or when nothing came back).
    int32_t hostError() const;
    // The member itself, or the shared invalid value; valid while the reply is.
    const Json& member(const char* key) const;
    const Json& result() const { return member("result"); }
    // result().asBool(), without reading a tree for the usual answer.
    bool resultAsBool() const;
    // The reply as read: the invalid value for text that is not JSON.
    const Json& json() const;
    // The reply as it came, its zero byte included; valid while the reply is.
    std::string_view text() const { return text_; }

  private:
    void settle(ReplyError rule);

    std::string owned_;
    FrameBuffer frame_;
    std::string_view text_;             // in owned_ or frame_
    mutable std::optional<Json> json_;  // read when first asked for
    int32_t error_;
    // The usual answer, {"errorCode":N,"result":true|false}, read in one
    // pass; anything else is read as a tree when asked.
    bool plain_ = false;
    int32_t plainCode_ = 0;
    bool plainResult_ = false;
};

// exchange() and the reading of its answer.
Reply call(const Json& request, ReplyError rule);

}  // namespace sdk
