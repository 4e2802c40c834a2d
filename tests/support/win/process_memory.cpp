// GetProcessMemoryInfo through kernel32 (K32GetProcessMemoryInfo), so the
// tests need no psapi import library.
#define PSAPI_VERSION 2
#include <windows.h>

#include <psapi.h>  // after windows.h, which it needs

#include "support/process_memory.h"

namespace sdk::test {

std::int64_t residentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return -1;
    }
    return static_cast<std::int64_t>(counters.WorkingSetSize);
}

}  // namespace sdk::test
