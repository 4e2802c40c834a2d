/*
 * Keeps one error code per thread, 0 until that thread stores another.
 */
#include "api/last_error.h"

namespace sdk {
namespace {
thread_local int32_t tlsLastError = 0;
}

void setLastError(int32_t code) {
    tlsLastError = code;
}
int32_t lastError() {
    return tlsLastError;
}

}  // namespace sdk
