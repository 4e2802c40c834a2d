// Every process-wide object of the front end, made at load in this order and
// torn down at unload in the order that keeps each user ahead of what it uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/client_state.h"
#include "api/result_store.h"
#include "hexlume.h"

namespace sdk {

using LedColorMap = std::unordered_map<int32_t, HexlumeLedColor>;  // by ledId
using DeviceColorMap = std::unordered_map<int32_t, LedColorMap>;   // by device index

struct KeyPressCallbackData {
    HexlumeKeyPressCallback callback;
    void* context;
    uint64_t generation;  // the connection it was registered on
};

struct NotificationState {
    std::mutex eventsMutex;  // also held while callbacks run
    std::vector<std::shared_ptr<KeyPressCallbackData>> keyPressCallbacks;
    HexlumeEventCallback eventCallback = nullptr;
    void* eventContext = nullptr;
};

struct ColorBufferState {
    std::mutex bufferMutex;
    DeviceColorMap deviceColorBuffer;
};

struct Completion {
    HexlumeAsyncCallback callback;
    void* context;
};
using CompletionList = std::vector<Completion>;

class AsyncWorker;

struct AsyncColorState {
    std::mutex asyncMutex;
    LedColorMap pendingAsyncColors;
    CompletionList pendingAsyncCallbacks;
    std::atomic<bool> colorWorkerStarted{false};
    std::shared_ptr<AsyncWorker> colorWorker;
};

struct AsyncFlushState {
    std::mutex flushAsyncMutex;
    DeviceColorMap pendingFlushBuffer;
    CompletionList pendingFlushCallbacks;
    std::atomic<bool> flushWorkerStarted{false};
    std::shared_ptr<AsyncWorker> flushWorker;
};

class Library {
  public:
    Library() = default;
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    ClientState client;
    NotificationState notifications;
    AsyncColorState asyncColors;
    ColorBufferState colorBuffer;
    AsyncFlushState asyncFlush;
    ResultStore results;

    // Connections replaced while their own notification thread was running
    // the handshake; they cannot be joined from there, so they wait here.
    std::mutex retiredMutex;
    std::vector<std::unique_ptr<IRpcConnection>> retiredConnections;
};

Library& library();

// Destroys a replaced connection now, or parks it when the calling thread is
// that connection's own notification thread.
void retireConnection(std::unique_ptr<IRpcConnection> connection);

// Destroys the parked connections that this thread may destroy.
void destroyRetiredConnections();

}  // namespace sdk
