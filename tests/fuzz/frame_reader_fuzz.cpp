// Fuzzes frames read from a pipe by the streams, the connection and its
// notification channel.
#include "checks/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return sdk::fuzz::abortOnFailure(sdk::fuzz::checkFrames(data, size));
}
