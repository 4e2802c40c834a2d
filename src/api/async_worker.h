// A library thread that wakes every 10 ms, takes what was queued since its
// last cycle, sends it as one request and reports the answer to every
// queued completion callback.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "api/library.h"

namespace sdk {

struct AsyncJob {
    CompletionList completions;  // empty: nothing to send this cycle
    std::string requestText;
};

using JobSource = std::function<AsyncJob()>;

class AsyncWorker {
  public:
    // Starts the thread; throws std::system_error when the platform cannot.
    AsyncWorker(std::atomic<bool>* started, JobSource source);
    // Clears the started flag and waits for the cycle under way to finish.
    ~AsyncWorker();

    AsyncWorker(const AsyncWorker&) = delete;
    AsyncWorker& operator=(const AsyncWorker&) = delete;

  private:
    std::atomic<bool>* started_;
    std::thread thread_;
};

// One cycle's exchange and completion calls, on the calling thread.
void runAsyncJob(const AsyncJob& job);

}  // namespace sdk
