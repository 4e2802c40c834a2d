// Fuzzes delivery of a notification text to registered callbacks.
#include "checks/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return sdk::fuzz::abortOnFailure(sdk::fuzz::checkNotification(data, size));
}
