// Fuzzes the color-list decoder and the color-array check.
#include "checks/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return sdk::fuzz::abortOnFailure(sdk::fuzz::checkColorList(data, size));
}
