#include <unistd.h>

#include <fstream>

#include "support/process_memory.h"

namespace sdk::test {

namespace {

// Freed memory stays in a sanitizer's quarantine or shadow, so the resident
// size says nothing about what the code under test keeps.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

}  // namespace

std::int64_t residentBytes() {
    if (!kResidentSizeMeaningful) {
        return -1;
    }
    std::ifstream statm("/proc/self/statm");
    std::int64_t sizePages = 0;
    std::int64_t residentPages = 0;
    if (!(statm >> sizePages >> residentPages)) {
        return -1;
    }
    return residentPages * static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace sdk::test
