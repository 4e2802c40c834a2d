// Fuzzes the colour-list decoder and the colour-array check.
#include "checks/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return sdk::fuzz::abortOnFailure(sdk::fuzz::checkColorList(data, size));
}
