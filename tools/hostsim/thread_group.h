// Threads that a host starts as work arrives and joins when it stops.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace sdk::hostsim {

class ThreadGroup {
  public:
    ~ThreadGroup() { joinAll(); }

    // Runs `work` on a new thread; threads that have finished are joined here.
    void spawn(std::function<void()> work);
    void joinAll();

  private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<bool> done;
    };
    void reapFinished();

    std::mutex mutex_;
    std::list<Entry> entries_;
};

}  // namespace sdk::hostsim
