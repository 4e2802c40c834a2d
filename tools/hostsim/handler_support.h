// Shared by the method handlers: reply building and careful parameter reads.
#pragma once

#include <optional>
#include <string>

#include "hostsim/request_handler.h"

namespace sdk::hostsim::detail {

using Handler = sdk::Json (*)(const ParsedRequest&, HostState&, SessionInfo&);

bool isNumber(const sdk::Json& value);
bool isString(const sdk::Json& value);
bool isObject(const sdk::Json& value);
bool isArray(const sdk::Json& value);

// A whole number within int32 under `name` of an object; nullopt otherwise.
std::optional<int> intMember(const sdk::Json& object, const char* name);
// nullopt means there is no text to work with, which knownColors turns into a refusal before any
// parsing.
std::optional<std::string> stringMember(const sdk::Json& object, const char* name);

// Leaves "result" out. Color reads call it with 0 and add "ledsColors" themselves; property
// queries call it with an error code.
sdk::Json errorReply(int errorCode);
// The result is sent even when errorCode is not 0: a refused write answers false and an unknown
// key answers 0, both with kErrInvalidArgument.
sdk::Json resultReply(sdk::Json result, int errorCode = 0);

// The handlers share the Handler signature, so that one function pointer type fits them all,
// whether or not they need the request or the session.
sdk::Json handleHandshake(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleGetDeviceCount(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleGetDeviceInfo(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleGetLedPositions(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleGetLedPositionsByDeviceIndex(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleGetLedIdForKeyName(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleGetBoolProperty(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleGetInt32Property(const ParsedRequest&, HostState&, SessionInfo&);
// Writes are stored under the calling client's number from SessionInfo. Reads ignore the session
// and report what is lit, whoever set it.
sdk::Json handleSetLedsColors(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleGetLedsColors(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleGetLedsColorsByDeviceIndex(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleFlushBuffer(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleAcquireControl(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleReleaseControl(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleSetLayerPriority(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleRegisterKeypress(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleSubscribe(const ParsedRequest&, HostState&, SessionInfo&);
sdk::Json handleUnsubscribe(const ParsedRequest&, HostState&, SessionInfo&);

}  // namespace sdk::hostsim::detail
