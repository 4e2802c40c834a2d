// Connecting to the host and negotiating the protocol version.
#include <string>

#include "api/client_state.h"
#include "api/connection_factory.h"
#include "api/envelope.h"
#include "api/export_frame.h"
#include "api/library.h"
#include "api/lifecycle.h"
#include "platform/platform.h"

namespace sdk {
namespace {

std::string clientId() {
    return ":pid:" + std::to_string(platform::currentProcessId());
}

// Replaces the connection with a new one; the old one is shut down at once
// and destroyed later by a thread that may join its threads. Refused once
// the library's end has begun. Caller holds connectionMutex.
bool connect() {
    if (lifecycle::isEnding()) {
        return false;
    }
    ClientState& state = clientState();
    std::unique_ptr<IRpcConnection> fresh = makeConnection(clientId());
    if (fresh) {
        fresh->setCallLock(&state.connectionMutex);
    }
    replaceConnection(std::move(fresh));
    return connectionAlive();
}

HexlumeProtocolDetails failHandshake() {
    resetProtocolDetails(true);
    setLastError(ErrHostUnreachable);
    return clientState().protocolDetails;
}

HexlumeProtocolDetails handshake() {
    ClientState& state = clientState();
    std::lock_guard<std::recursive_mutex> lock(state.connectionMutex);
    if (!connectionAlive() && !connect()) {
        return failHandshake();
    }
    Json params;
    params["sdkProtocolVersion"] = Json(kSdkProtocolVersion);
    const std::string request = buildRequest(method::kHandshake, std::move(params)).toString();
    std::string replyText = state.connection->call(request);
    if (!connectionAlive()) {
        if (!connect()) {
            return failHandshake();
        }
        replyText = state.connection->call(request);
    }
    if (replyText.empty()) {
        return failHandshake();
    }
    const Reply reply(replyText, ReplyError::Success);
    HexlumeProtocolDetails& details = state.protocolDetails;
    details.serverProtocolVersion = reply.member("serverProtocolVersion").asInt();
    details.serverVersion = library().results.retainText(reply.member("serverVersion").asString());
    resetProtocolDetails(false);
    details.breakingChanges = details.serverProtocolVersion > kSdkProtocolVersion &&
                              reply.member("breakingChanges").asBool();
    state.serverProtocolVersion.store(details.serverProtocolVersion);
    state.handshakeDone.store(details.serverVersion != nullptr);
    return details;
}

HexlumeProtocolDetails emptyDetails() {
    HexlumeProtocolDetails details{};
    details.sdkVersion = kSdkVersion;
    details.sdkProtocolVersion = kSdkProtocolVersion;
    return details;
}

}  // namespace
}  // namespace sdk

using namespace sdk;

extern "C" HEXLUME_API HexlumeProtocolDetails HexlumePerformProtocolHandshake(void) {
    return guardedExport(emptyDetails(), [] {
        const HexlumeProtocolDetails details = handshake();
        // connectionMutex is released: the replaced connection can go now,
        // unless this thread is delivering a notification.
        collectRetiredConnections();
        return details;
    });
}

extern "C" HEXLUME_API HexlumeError HexlumeGetLastError(void) {
    return static_cast<HexlumeError>(lastError());
}
