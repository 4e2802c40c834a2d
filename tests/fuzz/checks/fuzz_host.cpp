/*
 * Keeps one scripted host for the whole process and resets its behavior before each use,
 * reconnecting only when asked or needed.
 */
#include "checks/fuzz_host.h"

#include "api/client_state.h"
#include "hexlume.h"

namespace sdk::fuzz {

test::ScriptedHost& fuzzHost() {
    static const std::shared_ptr<test::ScriptedHost> host = test::ScriptedHost::install(16);
    return *host;
}

bool connectToFuzzHost(bool fresh) {
    test::ScriptedHost& host = fuzzHost();
    // Clears what an earlier input set up, before the handshake below can meet it.
    host.setResponder(nullptr);
    host.setHandshakeReply(std::nullopt);
    host.setProtocolVersion(16);
    if (fresh) {
        host.breakConnection();
    }
    if (fresh || !connectionAlive() || clientState().serverProtocolVersion.load() != 16) {
        HexlumePerformProtocolHandshake();
    }
    return connectionAlive() && clientState().serverProtocolVersion.load() == 16;
}

}  // namespace sdk::fuzz
