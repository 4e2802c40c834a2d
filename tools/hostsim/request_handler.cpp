/*
 * Answers one request at a time: parseRequest() takes the method and parameters out of the text,
 * handleRequest() finds the method in kMethods and runs its handler, and replyPayload() makes the
 * reply ready to send. The handlers here check their parameters before they touch anything, then
 * act on the host's lighting under the session's client or set a flag in the session. Their
 * replies are built on errorReply(), with resultReply() adding a "result" where the method has
 * one.
 */
#include "hostsim/request_handler.h"

#include <cmath>

#include "hostsim/handler_support.h"

namespace sdk::hostsim {
namespace detail {

// These four test the JSON type as it stands, without conversion: the string "5" is not a number.
bool isNumber(const sdk::Json& value) {
    return value.type() == sdk::kJsonTypeNumber;
}
bool isString(const sdk::Json& value) {
    return value.type() == sdk::kJsonTypeString;
}
bool isArray(const sdk::Json& value) {
    return value.type() == sdk::kJsonTypeArray;
}
bool isObject(const sdk::Json& value) {
    return value.type() == sdk::kJsonTypeObject;
}

// Gives a value only for a whole number that fits an int: 3.0 gives 3, while 3.5, 2147483648 and
// "3" give nullopt. Callers thus treat a wrong kind and a bad range alike.
std::optional<int> intMember(const sdk::Json& object, const char* name) {
    const sdk::Json value = object.get(name);
    if (!isNumber(value))
        return std::nullopt;
    const double number = value.asDouble();
    // The range has to be checked before the cast, because converting a double outside int's range
    // is undefined. NaN fails the first comparison, as it is unequal to itself, and infinities
    // fail the range.
    if (std::trunc(number) != number || number < -2147483648.0 || number > 2147483647.0) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

// An empty string is a value here, distinct from the nullopt for a member of another kind.
std::optional<std::string> stringMember(const sdk::Json& object, const char* name) {
    const sdk::Json value = object.get(name);
    if (!isString(value))
        return std::nullopt;
    return value.asString();
}

// The base of the replies built here, successes included; those carry the code 0.
sdk::Json errorReply(int errorCode) {
    sdk::Json reply;
    reply["errorCode"] = sdk::Json(errorCode);
    return reply;
}

// "result" is present even with a nonzero code, so a refused call still answers false.
sdk::Json resultReply(sdk::Json result, int errorCode) {
    sdk::Json reply = errorReply(errorCode);
    reply["result"] = std::move(result);
    return reply;
}

sdk::Json handleHandshake(const ParsedRequest& request, HostState& state, SessionInfo&) {
    const HostSettings& settings = state.settings();
    // The versions go out whatever the client sent, so that it can tell why
    // it was refused.
    const bool sane = intMember(request.params, "sdkProtocolVersion").has_value();
    // Only the presence of a whole number counts; its value is not compared with the host's
    // version, so any int gets the code 0.
    sdk::Json reply = errorReply(sane ? 0 : kErrInvalidArgument);
    reply["serverProtocolVersion"] = sdk::Json(settings.protocolVersion);
    reply["serverVersion"] = sdk::Json(settings.versionText);
    reply["breakingChanges"] = sdk::Json(settings.breakingChanges);
    return reply;
}

namespace {

// Both control methods take the one access mode there is.
bool validAccessMode(const ParsedRequest& request) {
    const std::optional<int> mode = intMember(request.params, "accessMode");
    // A missing mode and a mode other than 0 fail alike; `mode &&` also keeps an empty optional
    // from being dereferenced.
    return mode && *mode == 0;
}

}  // namespace

// Two refusals are told apart: a bad access mode gives kErrInvalidArgument before the lighting is
// asked, and a false from acquireControl() gives kErrRefused.
sdk::Json handleAcquireControl(const ParsedRequest& request, HostState& state,
                               SessionInfo& session) {
    if (!validAccessMode(request))
        return resultReply(sdk::Json(false), kErrInvalidArgument);
    if (!state.lighting().acquireControl(session.client)) {
        return resultReply(sdk::Json(false), kErrRefused);
    }
    return resultReply(sdk::Json(true));
}

sdk::Json handleReleaseControl(const ParsedRequest& request, HostState& state,
                               SessionInfo& session) {
    if (!validAccessMode(request))
        return resultReply(sdk::Json(false), kErrInvalidArgument);
    // A false from the lighting is reported as a refusal in the current state, as when acquiring.
    if (!state.lighting().releaseControl(session.client)) {
        return resultReply(sdk::Json(false), kErrRefused);
    }
    return resultReply(sdk::Json(true));
}

sdk::Json handleSetLayerPriority(const ParsedRequest& request, HostState& state,
                                 SessionInfo& session) {
    const std::optional<int> priority = intMember(request.params, "layerPriority");
    // Both ends are allowed, so 0 and 255 pass while -1 and 256 are refused and leave the priority
    // as it was.
    if (!priority || *priority < 0 || *priority > 255) {
        return resultReply(sdk::Json(false), kErrInvalidArgument);
    }
    state.lighting().setPriority(session.client, *priority);
    return resultReply(sdk::Json(true));
}

// Only sets the session's flag, so repeating the request changes nothing more. The reply has an
// "errorCode" and no "result".
sdk::Json handleRegisterKeypress(const ParsedRequest&, HostState&, SessionInfo& session) {
    session.keypressRegistered = true;
    return errorReply(0);
}

sdk::Json handleSubscribe(const ParsedRequest&, HostState&, SessionInfo& session) {
    session.subscribed = true;
    return errorReply(0);
}

// Succeeds whether or not the session was subscribed.
sdk::Json handleUnsubscribe(const ParsedRequest&, HostState&, SessionInfo& session) {
    session.subscribed = false;
    return errorReply(0);
}

}  // namespace detail

namespace {

// One row of the dispatch table. A handler can be reached by a request only through its row, and
// `name` must match the request's method exactly, case included.
struct MethodEntry {
    const char* name;
    detail::Handler handler;
};

// The method names are the wire's, irregular spellings included.
constexpr MethodEntry kMethods[] = {
    {"HexluemHandshakeMethod", detail::handleHandshake},
    {"HexlumeGetDeviceCount", detail::handleGetDeviceCount},
    {"HexlumeGetDeviceInfo", detail::handleGetDeviceInfo},
    {"HexlumeGetLedPositions", detail::handleGetLedPositions},
    {"HexlumeGetLedPositionsByDeviceIndex", detail::handleGetLedPositionsByDeviceIndex},
    {"HexlumeGetLedIdForKeyName", detail::handleGetLedIdForKeyName},
    {"HexlumeGetBoolPropertyValue", detail::handleGetBoolProperty},
    {"HexlumeGetInt32PropertyValue", detail::handleGetInt32Property},
    {"HexlumeSetLedsColors", detail::handleSetLedsColors},
    {"HexlumeGetLedsColors", detail::handleGetLedsColors},
    {"HexlumeGetLedsColorsByDeviceIndex", detail::handleGetLedsColorsByDeviceIndex},
    {"HexlumeSetLedsColorsFlushBuffer", detail::handleFlushBuffer},
    {"InternalAquireAccessMode", detail::handleAcquireControl},
    {"HexluemReleaseControlMethod", detail::handleReleaseControl},
    {"HexlumeSetLayerPriority", detail::handleSetLayerPriority},
    {"HexlumeRegisterKeypressCallback", detail::handleRegisterKeypress},
    {"HexlumeSubscribeForEventsMethod", detail::handleSubscribe},
    {"HexlumeUnsubscribeFromEventsMethod", detail::handleUnsubscribe},
};

}  // namespace

// Never reports a failure itself: text that is not an object comes back with an empty method,
// which matches no row in kMethods, so handleRequest() answers it with kErrRefused.
ParsedRequest parseRequest(const std::string& text) {
    ParsedRequest parsed;
    parsed.request = sdk::Json::parse(text);
    if (!detail::isObject(parsed.request))
        return parsed;
    parsed.method = detail::stringMember(parsed.request, "method").value_or("");
    parsed.hasParams = parsed.request.hasMember("params");
    parsed.params = parsed.request.get("params");
    return parsed;
}

// The first row with an equal name wins, so names in the table must be unique for each row to be
// reachable.
sdk::Json handleRequest(const ParsedRequest& request, HostState& state, SessionInfo& session) {
    for (const MethodEntry& entry : kMethods) {
        if (request.method == entry.name)
            return entry.handler(request, state, session);
    }
    return detail::errorReply(kErrRefused);
}

std::string replyPayload(const sdk::Json& reply) {
    std::string payload = reply.toString();
    // The zero becomes part of the string and counts in its size(), so a sender must go by size();
    // a length taken from c_str() would drop it.
    payload.push_back('\0');
    return payload;
}

}  // namespace sdk::hostsim
