// Ends the test process when a test runs past its time, so that a library
// call that never returns fails within the limit instead of at CTest's
// time-out. Every pipe test runs in a process of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace sdk::test {

class Watchdog {
  public:
    Watchdog(std::chrono::seconds limit, std::string what) : what(std::move(what)) {
        thread = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!done.wait_for(lock, limit, [this] { return finished; })) {
                std::fprintf(stderr, "watchdog: %s still running after %lld s; a call hangs\n",
                             this->what.c_str(), static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::string what;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

}  // namespace sdk::test
