// Connecting to the host and negotiating the protocol version.
#include <string>

#include "api/client_state.h"
#include "api/connection_factory.h"
#include "api/envelope.h"
#include "api/export_frame.h"
#include "api/library.h"
#include "platform/platform.h"

namespace sdk {
namespace {

std::string clientId() {
    return ":pid:" + std::to_string(platform::currentProcessId());
}

// Replaces the connection with a new one. The old one goes to `retired`:
// it is destroyed only after connectionMutex is released, because its
// notification thread may be inside an application callback that waits for
// that lock. Key-press callbacks of the old connection lapse with its
// generation. Caller holds connectionMutex.
bool connect(std::unique_ptr<IRpcConnection>& retired) {
    ClientState& state = clientState();
    std::unique_ptr<IRpcConnection> fresh = makeConnection(clientId());
    std::unique_ptr<IRpcConnection> old = std::move(state.connection);
    state.connection = std::move(fresh);
    state.connectionGeneration.fetch_add(1);
    if (old) {
        // Keep the earliest: a second replacement within one handshake
        // retires a connection that was never handed out.
        if (retired) {
            old.reset();
        } else {
            retired = std::move(old);
        }
    }
    if (state.connection) {
        state.connection->setCallLock(&state.connectionMutex);
    }
    return connectionAlive();
}

HexlumeProtocolDetails failHandshake() {
    resetProtocolDetails(true);
    setLastError(ErrHostUnreachable);
    return clientState().protocolDetails;
}

HexlumeProtocolDetails handshake(std::unique_ptr<IRpcConnection>& retired) {
    ClientState& state = clientState();
    std::lock_guard<std::recursive_mutex> lock(state.connectionMutex);
    if (!connectionAlive() && !connect(retired)) {
        return failHandshake();
    }
    Json params;
    params["sdkProtocolVersion"] = Json(kSdkProtocolVersion);
    const std::string request = buildRequest(method::kHandshake, std::move(params)).toString();
    std::string replyText = state.connection->call(request);
    if (!connectionAlive()) {
        if (!connect(retired)) {
            return failHandshake();
        }
        replyText = state.connection->call(request);
    }
    if (replyText.empty()) {
        return failHandshake();
    }
    const Json reply = readReply(replyText);
    HexlumeProtocolDetails& details = state.protocolDetails;
    details.serverProtocolVersion = replyMember(reply, "serverProtocolVersion").asInt();
    details.serverVersion =
        library().results.retainText(replyMember(reply, "serverVersion").asString());
    resetProtocolDetails(false);
    details.breakingChanges = details.serverProtocolVersion > kSdkProtocolVersion &&
                              replyMember(reply, "breakingChanges").asBool();
    state.serverProtocolVersion.store(details.serverProtocolVersion);
    state.handshakeDone.store(details.serverVersion != nullptr);
    setLastError(ErrSuccess);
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
        std::unique_ptr<IRpcConnection> retired;
        HexlumeProtocolDetails details = handshake(retired);
        retireConnection(std::move(retired));
        return details;
    });
}

extern "C" HEXLUME_API HexlumeError HexlumeGetLastError(void) {
    return static_cast<HexlumeError>(lastError());
}
