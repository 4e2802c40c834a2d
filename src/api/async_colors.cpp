// Color writes and flushes queued for the two library workers.
#include <vector>

#include "api/async_worker.h"
#include "api/color_request.h"
#include "api/envelope.h"
#include "api/export_frame.h"
#include "api/led_colors.h"

namespace sdk {
namespace {

// The worker calls take() under asyncMutex and buildRequest() after unlocking, with taken_
// carrying the batch between them. Since only the worker thread touches taken_, it needs no lock,
// and exports can go on queueing while a request is built and sent.
class ColorQueue : public IAsyncQueue {
  public:
    explicit ColorQueue(AsyncColorState& state) : state_(state) {}
    std::mutex& mutex() override { return state_.asyncMutex; }
    WorkerSlot& slot() override { return state_.colorWorker; }

    void take(CompletionList& completions) override {
        AsyncColorState& pending = state_;
        completions.swap(pending.pendingAsyncCallbacks);
        if (completions.empty() || pending.pendingAsyncColors.empty()) {
            completions.clear();  // the export never queues one without the other
            return;
        }
        // Clearing first matters: if the last buildRequest() threw before its own clear, the swap
        // would put those old colors back into the shared map.
        taken_.clear();
        taken_.swap(pending.pendingAsyncColors);
    }

    void buildRequest(FrameBuffer& request) override {
        putSetColorsRequest(request, taken_);
        taken_.clear();
    }

  private:
    AsyncColorState& state_;
    LedColorMap taken_;
};

class FlushQueue : public IAsyncQueue {
  public:
    explicit FlushQueue(AsyncFlushState& state) : state_(state) {}
    std::mutex& mutex() override { return state_.flushAsyncMutex; }
    WorkerSlot& slot() override { return state_.flushWorker; }

    // Unlike the color queue, this one does not look for an empty buffer: a flush with nothing
    // buffered still has its callback queued, so a request is sent and the callback gets an
    // answer.
    void take(CompletionList& completions) override {
        AsyncFlushState& pending = state_;
        completions.swap(pending.pendingFlushCallbacks);
        taken_.clear();
        taken_.swap(pending.pendingFlushBuffer);
    }

    void buildRequest(FrameBuffer& request) override {
        // Moving the batch to a local leaves taken_ empty even if writing the request throws.
        DeviceColorMap taken;
        taken.swap(taken_);
        putFlushRequest(request, taken);
    }

  private:
    AsyncFlushState& state_;
    DeviceColorMap taken_;
};

std::unique_ptr<IAsyncQueue> makeColorQueue() {
    return std::make_unique<ColorQueue>(library().asyncColors);
}

std::unique_ptr<IAsyncQueue> makeFlushQueue() {
    return std::make_unique<FlushQueue>(library().asyncFlush);
}

// Grows geometrically, so that the append after it cannot throw.
void reserveOneMore(CompletionList& list) {
    // An empty list without capacity gets room for 8, and a full list of 8 gets room for 16. Lists
    // with a free place are left alone.
    if (list.size() == list.capacity()) {
        list.reserve(list.empty() ? 8 : list.size() * 2);
    }
}

// Later colors win, device by device and LED by LED.
void mergeInto(DeviceColorMap& target, const DeviceColorMap& source) {
    // If target holds LED 1 red for device 0 and source holds LED 1 blue and LED 2 green, device 0
    // ends with LED 1 blue and LED 2 green. A device new to target gets its entry from operator[].
    for (const auto& device : source) {
        LedColorMap& leds = target[device.first];
        for (const auto& led : device.second) {
            leds[led.first] = led.second;
        }
    }
}

}  // namespace
}  // namespace sdk

using namespace sdk;

extern "C" HEXLUME_API bool HexlumeSetLedsColorsAsync(int32_t count, const HexlumeLedColor* colors,
                                                      HexlumeAsyncCallback callback,
                                                      void* context) {
    return guardedExport(false, [=]() {
        if (!checkHandshake() || !checkArgument(checkLedColors(count, colors, kCheckRangeAndIds))) {
            return false;
        }
        AsyncColorState& state = library().asyncColors;
        std::lock_guard<std::mutex> lock(state.asyncMutex);
        // Stopping or stopped: the end has begun and nothing queued now
        // would be sent, so the call is refused rather than dropped.
        if (!ensureWorker(state.colorWorker, makeColorQueue)) {
            return fail(ErrHostUnreachable);
        }
        // Room for the callback first: colors never wait without one.
        reserveOneMore(state.pendingAsyncCallbacks);
        // Keyed by LED id, so a later color replaces one still waiting. Two calls for the same 3
        // LEDs within one worker period leave 3 colors and 2 callbacks, answered by a single
        // request.
        for (int32_t i = 0; i < count; ++i) {
            state.pendingAsyncColors[colors[i].ledId] = colors[i];
        }
        // A null callback is queued too: take() sends nothing when the list is empty, and
        // runAsyncCycle skips the null when reporting.
        state.pendingAsyncCallbacks.push_back(Completion{callback, context});
        // Success here means queued; the host's answer reaches the caller only through the
        // callback.
        setLastError(ErrSuccess);
        return true;
    });
}

extern "C" HEXLUME_API bool HexlumeSetLedsColorsFlushBufferAsync(HexlumeAsyncCallback callback,
                                                                 void* context) {
    return guardedExport(false, [=]() {
        if (!checkHandshake() || !checkVersion(5)) {
            return false;
        }
        AsyncFlushState& state = library().asyncFlush;
        {
            // Before the buffer is taken, so a refusal loses no colors.
            std::lock_guard<std::mutex> lock(state.flushAsyncMutex);
            if (!ensureWorker(state.flushWorker, makeFlushQueue)) {
                return fail(ErrHostUnreachable);
            }
        }
        // The buffer is emptied under its own lock, and flushAsyncMutex is not held meanwhile, so
        // the two locks are never nested here.
        DeviceColorMap taken;
        {
            ColorBufferState& buffer = library().colorBuffer;
            std::lock_guard<std::mutex> lock(buffer.bufferMutex);
            taken.swap(buffer.deviceColorBuffer);
        }
        std::lock_guard<std::mutex> lock(state.flushAsyncMutex);
        // The lock was free while the buffer was taken, so the earlier answer of ensureWorker may
        // be stale. A worker past its last take would never call a callback queued now.
        if (state.flushWorker.state != WorkerState::Running) {
            return fail(ErrHostUnreachable);  // the end began meanwhile
        }
        reserveOneMore(state.pendingFlushCallbacks);
        // Adds to what earlier flush calls left in the same period, so several flushes can go out
        // as one request with a callback each.
        mergeInto(state.pendingFlushBuffer, taken);
        state.pendingFlushCallbacks.push_back(Completion{callback, context});
        setLastError(ErrSuccess);
        return true;
    });
}
