/*
 * Reaches the connection state kept in the library object, tells whether its connection is usable,
 * and resets the handshake details, keeping the host's fields unless asked to clear them.
 */
#include "api/client_state.h"

#include "api/library.h"

namespace sdk {

ClientState& clientState() {
    return library().client;
}

bool connectionAlive() {
    ClientState& state = clientState();
    std::lock_guard<std::recursive_mutex> lock(state.connectionMutex);
    return state.connection && !state.connection->isBroken();
}

void resetProtocolDetails(bool clearHostFields) {
    ClientState& state = clientState();
    HexlumeProtocolDetails& details = state.protocolDetails;
    if (details.sdkProtocolVersion == 0) {
        details.sdkProtocolVersion = kSdkProtocolVersion;
        details.sdkVersion = kSdkVersion;
    }
    if (clearHostFields) {
        details.serverVersion = nullptr;
        details.serverProtocolVersion = 0;
        details.breakingChanges = false;
        // Cleared with the details so that lock-free version checks stop seeing the former host's
        // number.
        state.serverProtocolVersion.store(0);
    }
}

}  // namespace sdk
