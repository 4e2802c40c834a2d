/*
 * Counts this process's threads and open descriptors by counting entries in two /proc folders,
 * which hold one entry for each.
 */
#include "support/process_counts.h"

#include <filesystem>
#include <system_error>

namespace sdk::test {

namespace {

// -1 when the folder cannot be listed.
int entries(const char* folder) {
    std::error_code error;
    // The error_code overload reports a folder that cannot be opened without throwing, so
    // processCounts can answer nullopt.
    std::filesystem::directory_iterator it(folder, error);
    if (error) {
        return -1;
    }
    int count = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            return -1;
        }
        ++count;
    }
    return count;
}

}  // namespace

std::optional<ProcessCounts> processCounts() {
    const int threads = entries("/proc/self/task");
    const int descriptors = entries("/proc/self/fd");
    if (threads < 0 || descriptors < 0) {
        return std::nullopt;
    }
    return ProcessCounts{threads, descriptors};
}

}  // namespace sdk::test
