// The per-thread last error behind HexlumeGetLastError.
#pragma once

#include <cstdint>

namespace sdk {

// A plain thread-local integer: MinGW's emulated TLS never runs destructors,
// so nothing with one may live there.
void setLastError(int32_t code);
int32_t lastError();

}  // namespace sdk
