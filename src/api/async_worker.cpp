#include "api/async_worker.h"

#include <chrono>
#include <thread>

#include "api/envelope.h"
#include "api/last_error.h"
#include "api/lifecycle.h"
#include "platform/platform.h"

namespace sdk {
namespace {

constexpr std::chrono::milliseconds kWorkerPeriod{10};

void workerLoop(std::unique_ptr<IAsyncQueue> queue) {
    lifecycle::setLibraryThread(true);
    std::mutex& mutex = queue->mutex();
    WorkerSlot& slot = queue->slot();
    for (bool last = false; !last;) {
        CompletionList completions;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The period, cut short by a stop request: the last cycle still
            // takes, sends and reports what was queued before it.
            slot.changed.wait_for(lock, kWorkerPeriod,
                                  [&slot] { return slot.state != WorkerState::Running; });
            last = slot.state != WorkerState::Running;
            queue->take(completions);
        }
        if (!completions.empty()) {
            runAsyncCycle(*queue, completions);
        }
        collectRetiredConnections();
    }
    std::lock_guard<std::mutex> lock(mutex);
    slot.state = WorkerState::Stopped;
    slot.changed.notify_all();
}

}  // namespace

bool ensureWorker(WorkerSlot& slot, std::unique_ptr<IAsyncQueue> (*makeQueue)()) {
    switch (slot.state) {
        case WorkerState::Running:
            return true;
        case WorkerState::Stopping:
        case WorkerState::Stopped:
            return false;
        case WorkerState::NotStarted:
            break;
    }
    if (lifecycle::isEnding()) {
        return false;
    }
    std::unique_ptr<IAsyncQueue> queue = makeQueue();
    platform::noteLibraryThreadsStarting();
    slot.thread = std::thread(workerLoop, std::move(queue));
    slot.state = WorkerState::Running;
    return true;
}

void runAsyncCycle(IAsyncQueue& queue, const CompletionList& completions) {
    int32_t error = ErrHostUnreachable;
    bool result = false;
    try {
        FrameBuffer request;
        queue.buildRequest(request);
        const Reply reply(request, ReplyError::FromHost);
        error = reply.error();
        result = reply.resultAsBool();
    } catch (...) {
        // Out of memory, or a connection that threw: the callbacks still
        // hear of it.
        error = ErrHostUnreachable;
        result = false;
    }
    const uint64_t epoch = lifecycle::forkEpoch();
    for (const Completion& completion : completions) {
        if (completion.callback == nullptr || lifecycle::isAbandoned()) {
            continue;
        }
        // A callback that asks HexlumeGetLastError sees the code it was given,
        // also after an earlier callback of the cycle changed it.
        setLastError(error);
        completion.callback(completion.context, result, static_cast<HexlumeError>(error));
        lifecycle::endIfForkedSince(epoch);
    }
    setLastError(error);
}

}  // namespace sdk
