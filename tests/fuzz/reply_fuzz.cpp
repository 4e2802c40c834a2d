// Fuzzes every export family decoding a reply of the host.
#include "checks/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return sdk::fuzz::abortOnFailure(sdk::fuzz::checkReply(data, size));
}
