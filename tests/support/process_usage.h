// What this process holds and has spent, for tests that check that an
// attack leaves nothing behind: descriptors (Windows: handles), threads,
// resident memory and CPU time.
#pragma once

#include <cstdint>

namespace sdk::test {

struct ProcessUsage {
    long descriptors = -1;
    long threads = -1;
    long residentKiB = -1;
    // User plus system time since the process started.
    std::int64_t cpuMs = -1;
};

// -1 where the OS does not tell (Wine: the handle count).
ProcessUsage processUsage();

}  // namespace sdk::test
