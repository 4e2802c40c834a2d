// What every export shares: no exception crosses the C boundary, and each
// guard check stores its error before the export gives up.
#pragma once

#include <cstdint>
#include <exception>

#include "api/client_state.h"
#include "api/last_error.h"
#include "api/lifecycle.h"
#include "hexlume.h"

namespace sdk {

// Counts the export in flight for the time of its body, so that the end of
// the library does not free what the body uses.
class ExportScope {
  public:
    ExportScope() : entered_(lifecycle::enterExport()) {}
    ~ExportScope() {
        if (entered_) {
            lifecycle::leaveExport();
        }
    }
    ExportScope(const ExportScope&) = delete;
    ExportScope& operator=(const ExportScope&) = delete;
    bool entered() const { return entered_; }

  private:
    bool entered_;
};

// Runs an export's body. Once the library's end has begun the body does not
// run. Anything thrown inside (out of memory, a lock or a thread the
// platform refused) becomes ErrHostUnreachable and the export's failure
// result.
template <typename Result, typename Body>
Result guardedExport(Result failure, Body&& body) noexcept {
    const ExportScope scope;
    if (!scope.entered()) {
        setLastError(ErrHostUnreachable);
        return failure;
    }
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
