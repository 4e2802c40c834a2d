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

std::string exchangeFrame(FrameBuffer& request) {
    ClientState& state = clientState();
    std::lock_guard<std::recursive_mutex> lock(state.connectionMutex);
    if (!state.connection) {
        return std::string();
    }
    return state.connection->callFrame(request);
}

Json readReply(const std::string& text) {
    return Json::parse(text);
}

Json replyMember(const Json& reply, const char* key) {
    return reply.get(key);
}

int32_t replyErrorCode(const Json& reply) {
    return replyMember(reply, "errorCode").asInt();
}

}  // namespace sdk
