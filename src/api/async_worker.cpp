#include "api/async_worker.h"

#include <chrono>

#include "api/envelope.h"
#include "api/last_error.h"

namespace sdk {
namespace {

constexpr std::chrono::milliseconds kWorkerPeriod{10};

void workerLoop(std::atomic<bool>* started, JobSource source) {
    while (started->load()) {
        std::this_thread::sleep_for(kWorkerPeriod);
        try {
            const AsyncJob job = source();
            if (!job.completions.empty()) {
                runAsyncJob(job);
            }
        } catch (...) {
            // Out of memory in one cycle: that cycle's work is lost, the
            // worker lives on.
        }
    }
}

}  // namespace

AsyncWorker::AsyncWorker(std::atomic<bool>* started, JobSource source)
    : started_(started), thread_(workerLoop, started, std::move(source)) {}

AsyncWorker::~AsyncWorker() {
    started_->store(false);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    } else if (thread_.joinable()) {
        thread_.detach();
    }
}

void runAsyncJob(const AsyncJob& job) {
    const std::string text = connectionAlive() ? exchangeText(job.requestText) : std::string();
    int32_t error = ErrHostUnreachable;
    bool result = false;
    if (!text.empty()) {
        const Json reply = readReply(text);
        error = replyErrorCode(reply);
        result = replyMember(reply, "result").asBool();
    }
    // A callback that asks HexlumeGetLastError sees the code it was given.
    setLastError(error);
    for (const Completion& completion : job.completions) {
        if (completion.callback != nullptr) {
            completion.callback(completion.context, result, static_cast<HexlumeError>(error));
        }
    }
}

}  // namespace sdk
