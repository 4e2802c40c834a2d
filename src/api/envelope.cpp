/*
 * Builds requests, exchanges them over the shared connection and settles each answer. A request
 * travels as text through exchangeText() or, already framed, through the second Reply constructor;
 * both hold connectionMutex for the exchange alone, so reading the answer does not block other
 * callers. Both constructors end in settle(), which tries the one-pass scan and stores the
 * thread's last error. The tree is parsed once, when json() is first needed.
 */
#include "api/envelope.h"

#include <mutex>
#include <string_view>

#include "api/client_state.h"
#include "api/last_error.h"
#include "json/json_scan.h"

namespace sdk {

Json buildRequest(const char* methodName) {
    Json request;
    request["method"] = Json(methodName);
    return request;
}

Json buildRequest(const char* methodName, Json params) {
    Json request = buildRequest(methodName);
    request["params"] = std::move(params);
    return request;
}

std::string exchange(const Json& request) {
    return exchangeText(request.toString());
}

std::string exchangeText(const std::string& requestText) {
    ClientState& state = clientState();
    std::lock_guard<std::recursive_mutex> lock(state.connectionMutex);
    if (!state.connection) {
        return std::string();
    }
    return state.connection->call(requestText);
}

const Json& replyMember(const Json& object, const char* key) {
    const Json* found = object.find(key);
    return found != nullptr ? *found : memberInvalid();
}

namespace {

// Reads what the generic reading of the same text would give, or fails.
bool scanPlainAnswer(std::string_view text, int32_t& code, bool& result) {
    JsonScanner scan(text);
    // Members must come in this order: {"result":true,"errorCode":0} fails here and is left to the
    // tree.
    if (!scan.takeLiteral("{\"errorCode\":") || !scan.integer(code) ||
        !scan.takeLiteral(",\"result\":")) {
        return false;
    }
    if (scan.takeLiteral("true")) {
        result = true;
    } else if (scan.takeLiteral("false")) {
        result = false;
    } else {
        return false;
    }
    return scan.take('}');
}

}  // namespace

// text_ views owned_, not the moved-from parameter; owned_ is declared earlier and so is built
// first.
Reply::Reply(std::string text, ReplyError rule) : owned_(std::move(text)), text_(owned_) {
    settle(rule);
}

Reply::Reply(FrameBuffer& request, ReplyError rule) {
    ClientState& state = clientState();
    {
        std::lock_guard<std::recursive_mutex> lock(state.connectionMutex);
        if (state.connection && !state.connection->isBroken()) {
            state.connection->callFrameInto(request, frame_);
        }
    }
    text_ = std::string_view(reinterpret_cast<const char*>(frame_.payload()), frame_.size());
    settle(rule);
}

void Reply::settle(ReplyError rule) {
    // Must precede hostError(), which reads plain_. A failed scan can leave a code behind:
    // {"errorCode":5,"result":[]} sets plainCode_ to 5 with plain_ false, so both plain values
    // count only when plain_ is true.
    plain_ = scanPlainAnswer(text_, plainCode_, plainResult_);
    if (text_.empty()) {
        error_ = ErrHostUnreachable;
    } else if (rule == ReplyError::FromHost) {
        error_ = hostError();
    } else {
        error_ = ErrSuccess;
    }
    setLastError(error_);
}

// Text that is not JSON reads as the invalid value.
const Json& Reply::json() const {
    if (!json_) {
        json_.emplace(text_.empty() ? Json() : Json::parse(text_.data(), text_.size()));
    }
    return *json_;
}

int32_t Reply::hostError() const {
    return plain_ ? plainCode_ : member("errorCode").asInt();
}

bool Reply::resultAsBool() const {
    return plain_ ? plainResult_ : result().asBool();
}

const Json& Reply::member(const char* key) const {
    return replyMember(json(), key);
}

Reply call(const Json& request, ReplyError rule) {
    return Reply(exchange(request), rule);
}

}  // namespace sdk
