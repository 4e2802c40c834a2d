// Colour writes and flushes queued for the two library workers.
#include <vector>

#include "api/async_worker.h"
#include "api/envelope.h"
#include "api/export_frame.h"
#include "api/led_colors.h"
#include "platform/platform.h"

namespace sdk {
namespace {

AsyncJob takeColorJob() {
    AsyncColorState& state = library().asyncColors;
    AsyncJob job;
    std::vector<HexlumeLedColor> records;
    {
        std::lock_guard<std::mutex> lock(state.asyncMutex);
        job.completions.swap(state.pendingAsyncCallbacks);
        if (job.completions.empty() || state.pendingAsyncColors.empty()) {
            job.completions.clear();
            return job;
        }
        records.reserve(state.pendingAsyncColors.size());
        for (const auto& entry : state.pendingAsyncColors) {
            records.push_back(entry.second);
        }
        state.pendingAsyncColors.clear();
    }
    job.requestText = buildColorsRequest(method::kSetLedsColors,
                                         static_cast<int32_t>(records.size()), records.data())
                          .toString();
    return job;
}

AsyncJob takeFlushJob() {
    AsyncFlushState& state = library().asyncFlush;
    AsyncJob job;
    DeviceColorMap taken;
    {
        std::lock_guard<std::mutex> lock(state.flushAsyncMutex);
        job.completions.swap(state.pendingFlushCallbacks);
        taken.swap(state.pendingFlushBuffer);
    }
    if (!job.completions.empty()) {
        job.requestText = buildFlushRequest(taken).toString();
    }
    return job;
}

// Starts the worker on first use. A thread the platform refuses leaves the
// flag down, so the next call tries again.
void ensureWorker(std::atomic<bool>& started, std::shared_ptr<AsyncWorker>& worker,
                  JobSource source) {
    if (started.load()) {
        return;
    }
    started.store(true);
    try {
        platform::noteLibraryThreadsStarting();
        worker = std::make_shared<AsyncWorker>(&started, std::move(source));
    } catch (...) {
        started.store(false);
        throw;
    }
}

// Later colours win, device by device and LED by LED.
void mergeInto(DeviceColorMap& target, const DeviceColorMap& source) {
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
        ensureWorker(state.colorWorkerStarted, state.colorWorker, takeColorJob);
        for (int32_t i = 0; i < count; ++i) {
            state.pendingAsyncColors[colors[i].ledId] = colors[i];
        }
        state.pendingAsyncCallbacks.push_back(Completion{callback, context});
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
            // Before the buffer is taken, so a refused thread loses no colours.
            std::lock_guard<std::mutex> lock(state.flushAsyncMutex);
            ensureWorker(state.flushWorkerStarted, state.flushWorker, takeFlushJob);
        }
        DeviceColorMap taken;
        {
            ColorBufferState& buffer = library().colorBuffer;
            std::lock_guard<std::mutex> lock(buffer.bufferMutex);
            taken.swap(buffer.deviceColorBuffer);
        }
        std::lock_guard<std::mutex> lock(state.flushAsyncMutex);
        mergeInto(state.pendingFlushBuffer, taken);
        state.pendingFlushCallbacks.push_back(Completion{callback, context});
        setLastError(ErrSuccess);
        return true;
    });
}
