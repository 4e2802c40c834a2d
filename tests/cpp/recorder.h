// What handlers on library threads report, for a test thread that waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "hostsim/host.h"

namespace hexlume::test {

template <typename T>
class Recorder {
  public:
    void add(const T& item) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(item);
        changed_.notify_all();
    }
    // Waits up to 5 s for `count` items, then 100 ms more for stray extra ones.
    std::vector<T> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return items_.size() >= count; });
        changed_.wait_for(lock, std::chrono::milliseconds(100),
                          [&] { return items_.size() > count; });
        return items_;
    }
    std::vector<T> items() {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> items_;
};

// Polls `done` every 5 ms for up to `limit`; true once it held.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The host's view of the client whose request pipes are open (the newest).
inline sdk::hostsim::ClientStatus liveClient(const sdk::hostsim::Host& host) {
    sdk::hostsim::ClientStatus newest;
    for (const sdk::hostsim::ClientStatus& client : host.clients()) {
        if (client.requestsOpen && client.client > newest.client) {
            newest = client;
        }
    }
    return newest;
}

}  // namespace hexlume::test
