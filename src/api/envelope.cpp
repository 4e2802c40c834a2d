#include "api/envelope.h"

#include <mutex>

#include "api/client_state.h"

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

Json readReply(const std::string& text) {
    return Json::parse(text);
}

const Json& replyMember(const Json& reply, const char* key) {
    const Json* found = reply.find(key);
    return found != nullptr ? *found : memberInvalid();
}

int32_t replyErrorCode(const Json& reply) {
    return replyMember(reply, "errorCode").asInt();
}

}  // namespace sdk
