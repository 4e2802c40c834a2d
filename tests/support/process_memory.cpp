/*
 * Tracks the peak of resident memory over a baseline, sampling on a background thread until
 * destruction. Without a valid baseline no thread starts.
 */
#include "support/process_memory.h"

#include <algorithm>
#include <chrono>

namespace sdk::test {

MemoryWatch::MemoryWatch(std::int64_t limit, std::function<void()> onPast)
    : baseline(residentBytes()), limit(limit), onPast(std::move(onPast)), peak(baseline) {
    if (known()) {
        thread = std::thread(&MemoryWatch::run, this);
    }
}

MemoryWatch::~MemoryWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    stopSignal.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

std::int64_t MemoryWatch::peakGrowth() {
    if (!known()) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex);
    sample();
    return peak - baseline;
}

// The caller must hold the mutex. peakGrowth() calls this too, so `onPast` can also run on that
// caller's thread; it must not call peakGrowth(), which would lock the mutex again.
void MemoryWatch::sample() {
    const std::int64_t now = residentBytes();
    peak = std::max(peak, now);
    if (!pastCalled && now - baseline > limit) {
        pastCalled = true;
        if (onPast) {
            onPast();
        }
    }
}

void MemoryWatch::run() {
    std::unique_lock<std::mutex> lock(mutex);
    // wait_for returns false after 5 ms without a stop, which leads to a sample, and true as soon
    // as `stopping` is set.
    while (!stopSignal.wait_for(lock, std::chrono::milliseconds(5), [this] { return stopping; })) {
        sample();
    }
}

}  // namespace sdk::test
