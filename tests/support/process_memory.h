// How much memory this process holds, for tests that guard against
// unbounded growth: one reading per OS (linux/process_memory.cpp,
// win/process_memory.cpp) and a sampler that keeps the highest reading.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace sdk::test {

// Bytes of this process resident in memory now; -1 where no meaningful
// figure exists (under a sanitizer that keeps freed memory, say).
std::int64_t residentBytes();

// Reads residentBytes every 5 ms on a thread of its own from construction to
// destruction, against the reading taken at construction.
class MemoryWatch {
  public:
    // `onPast` (may be empty) runs once on the sampling thread when the growth
    // first passes `limit` bytes: a test can stop what makes memory grow
    // before it hurts the machine.
    explicit MemoryWatch(std::int64_t limit = INT64_MAX, std::function<void()> onPast = {});
    ~MemoryWatch();
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    bool known() const { return baseline >= 0; }
    // The highest reading so far minus the baseline (0 when unknown); takes
    // one more reading first.
    std::int64_t peakGrowth();

  private:
    void sample();
    void run();

    const std::int64_t baseline;
    const std::int64_t limit;
    std::function<void()> onPast;
    std::mutex mutex;  // guards the two below; sample() runs under it
    std::int64_t peak;
    bool pastCalled = false;
    std::condition_variable stopSignal;
    bool stopping = false;
    std::thread thread;
};

constexpr std::int64_t MiB = 1024 * 1024;

}  // namespace sdk::test
