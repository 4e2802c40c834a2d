// A library thread that wakes every 10 ms, takes what was queued since its
// last cycle, sends it as one request and reports the answer to every
// queued completion callback.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "api/library.h"
#include "transport/frame_buffer.h"

namespace sdk {

// What one worker serves: its queue's lock and slot, the take of one cycle
// and the request text of what was taken. Used only by its worker thread,
// apart from mutex() and slot().
class IAsyncQueue {
  public:
    virtual ~IAsyncQueue() = default;
    virtual std::mutex& mutex() = 0;
    virtual WorkerSlot& slot() = 0;
    // Under mutex(): moves the queued callbacks (empty: nothing to send) and
    // the queued work out of the shared state. Only moves; never throws.
    virtual void take(CompletionList& completions) = 0;
    // Outside the lock: the request text for what take() moved out, written
    // into `request`'s payload.
    virtual void buildRequest(FrameBuffer& request) = 0;
};

// Starts the slot's worker on first use. Caller holds queue->mutex(). False,
// with nothing started, once the worker is stopping or stopped or the end of
// the library has begun; throws std::system_error when the platform refuses
// a thread (the slot stays not started, so a later call tries again).
bool ensureWorker(WorkerSlot& slot, std::unique_ptr<IAsyncQueue> (*makeQueue)());

// One cycle's exchange and completion calls on the calling thread. Every
// callback of `completions` is called once, with false and the error when
// the request could not be built or sent.
void runAsyncCycle(IAsyncQueue& queue, const CompletionList& completions);

}  // namespace sdk
