// What every export shares: no exception crosses the C boundary, and each
// guard check stores its error before the export gives up.
#pragma once

#include <cstdint>
#include <exception>

#include "api/client_state.h"
#include "api/last_error.h"
#include "hexlume.h"

namespace sdk {

// Runs an export's body. Anything thrown inside (out of memory, a lock or a
// thread the platform refused) becomes ErrHostUnreachable and the export's
// failure result.
template <typename Result, typename Body>
Result guardedExport(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        setLastError(ErrHostUnreachable);
        return failure;
    }
}

// Each check stores its error and answers false when it fails.
inline bool fail(HexlumeError error) {
    setLastError(error);
    return false;
}

// H: a handshake has succeeded in this process.
inline bool checkHandshake() {
    return clientState().handshakeDone.load() || fail(ErrNoHandshake);
}

// C: a live connection.
inline bool checkConnection() {
    return connectionAlive() || fail(ErrHostUnreachable);
}

// V(n): the host speaks protocol version `minimum` or later.
inline bool checkVersion(int32_t minimum) {
    return clientState().serverProtocolVersion.load() >= minimum || fail(ErrProtocolMismatch);
}

// A(...): an argument check.
inline bool checkArgument(bool valid) {
    return valid || fail(ErrInvalidArgument);
}

}  // namespace sdk
