// The process-wide connection state that every export's checks read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "hexlume.h"
#include "transport/irpc_connection.h"

namespace sdk {

constexpr const char* kSdkVersion = HEXLUME_VERSION;
constexpr int32_t kSdkProtocolVersion = HEXLUME_PROTOCOL_VERSION;

struct ClientState {
    // Orders all traffic with the host; recursive because the handshake holds
    // it while the connection's `call` takes it again.
    std::recursive_mutex connectionMutex;
    std::unique_ptr<IRpcConnection> connection;  // guarded by connectionMutex

    // Written only by the handshake under connectionMutex.
    HexlumeProtocolDetails protocolDetails{};

    // Lock-free copies for the checks, which read them without the lock.
    std::atomic<bool> handshakeDone{false};
    std::atomic<int32_t> serverProtocolVersion{0};

    // Bumped whenever a handshake replaces the connection; key-press
    // callbacks registered on an older connection are no longer called.
    std::atomic<uint64_t> connectionGeneration{0};
};

ClientState& clientState();

// Whether a connection exists and is not broken; briefly takes connectionMutex.
bool connectionAlive();

// Fills the library's fields when unset and, with clearHostFields, empties
// the host's. Caller holds connectionMutex.
void resetProtocolDetails(bool clearHostFields);

}  // namespace sdk
