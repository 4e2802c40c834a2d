#include "api/envelope.h"

#include <mutex>

#include "api/client_state.h"
#include "api/last_error.h"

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

std::string exchangeFrame(FrameBuffer& request) {
    ClientState& state = clientState();
    std::lock_guard<std::recursive_mutex> lock(state.connectionMutex);
    if (!state.connection) {
        return std::string();
    }
    return state.connection->callFrame(request);
}

const Json& replyMember(const Json& object, const char* key) {
    const Json* found = object.find(key);
    return found != nullptr ? *found : memberInvalid();
}

Reply::Reply(std::string text, ReplyError rule) : text_(std::move(text)) {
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
    if (!parsed_) {
        json_ = text_.empty() ? Json() : Json::parse(text_);
        parsed_ = true;
    }
    return json_;
}

int32_t Reply::hostError() const {
    return member("errorCode").asInt();
}

const Json& Reply::member(const char* key) const {
    return replyMember(json(), key);
}

Reply call(const Json& request, ReplyError rule) {
    return Reply(exchange(request), rule);
}

}  // namespace sdk
