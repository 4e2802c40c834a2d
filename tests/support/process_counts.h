// How many threads and open descriptors this process has, for tests that
// must show that repeating something does not leave either behind.
#pragma once

#include <optional>

namespace sdk::test {

struct ProcessCounts {
    int threads = 0;
    int descriptors = 0;
};

// nullopt where the system gives no such count (only Linux's /proc does so
// far). Compare two readings: each may include the descriptor used to read.
std::optional<ProcessCounts> processCounts();

}  // namespace sdk::test
