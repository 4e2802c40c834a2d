// What library threads report through callbacks, collected for a test
// thread that waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace sdk {
namespace test {

class CallbackLog {
  public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
        changed_.notify_all();
    }

    // Waits up to 5 s for `count` entries, then 50 ms more for stray extra
    // ones, and hands over (and forgets) everything collected.
    std::vector<std::string> take(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return entries_.size() >= count; });
        changed_.wait_for(lock, std::chrono::milliseconds(50),
                          [&] { return entries_.size() > count; });
        std::vector<std::string> taken;
        taken.swap(entries_);
        return taken;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

}  // namespace test
}  // namespace sdk
