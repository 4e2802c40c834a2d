// The host's answer to each request: a pure function of the request, the
// host's state and the client's session.
#pragma once

#include <string>

#include "hostsim/host_state.h"
#include "json/json.h"

namespace sdk::hostsim {

// "errorCode" values the host sends besides 0.
constexpr int kErrRefused = 2;          // unknown method, or refused in the current state
constexpr int kErrInvalidArgument = 5;  // a parameter is missing, of the wrong kind or unknown

struct ParsedRequest {
    sdk::Json request;
    // "" when the text is not an object with a string "method".
    std::string method;
    bool hasParams = false;
    // Invalid when absent.
    sdk::Json params;
};

// `text` may still carry its terminating zero byte.
ParsedRequest parseRequest(const std::string& text);

// Changes `state` and `session` as the method says and returns the reply.
sdk::Json handleRequest(const ParsedRequest& request, HostState& state, SessionInfo& session);

// The reply text as it goes on the wire: compact JSON and one zero byte.
std::string replyPayload(const sdk::Json& reply);

}  // namespace sdk::hostsim
