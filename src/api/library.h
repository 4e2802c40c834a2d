// Every process-wide object of the front end, made at load, and the rules
// by which connections and workers come and go (docs/design.md, "Lifetime").
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/client_state.h"
#include "api/color_maps.h"
#include "api/result_store.h"
#include "hexlume.h"

namespace sdk {

struct KeyPressRegistration {
    HexlumeKeyPressCallback callback;
    void* context;
    uint64_t generation;  // the connection it was registered on
};
using KeyPressList = std::vector<KeyPressRegistration>;

struct NotificationState {
    std::mutex eventsMutex;  // also held while callbacks run
    // Replaced whole, never changed in place: a delivery walks the list it
    // started with, so a callback registered during it waits for the next.
    std::shared_ptr<const KeyPressList> keyPressCallbacks;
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

// Not started -> running (first accepted call, unless the end has begun) ->
// stopping (the end) -> stopped (the worker itself, after its last cycle).
// Never back: a worker starts at most once in the life of the library.
enum class WorkerState { NotStarted, Running, Stopping, Stopped };

// One worker, guarded by the mutex of its queue.
struct WorkerSlot {
    WorkerState state = WorkerState::NotStarted;
    std::condition_variable changed;  // a stop request, or the worker's end
    std::thread thread;
};

struct AsyncColorState {
    std::mutex asyncMutex;
    LedColorMap pendingAsyncColors;
    CompletionList pendingAsyncCallbacks;
    WorkerSlot colorWorker;
};

struct AsyncFlushState {
    std::mutex flushAsyncMutex;
    DeviceColorMap pendingFlushBuffer;
    CompletionList pendingFlushCallbacks;
    WorkerSlot flushWorker;
};

// Every connection made and not yet destroyed: the current one, and those
// replaced (retired: shut down, their threads ending) until a thread that
// may join them destroys them.
struct ConnectionSet {
    // Held only to move pointers and to shut connections down, never across
    // a wait or a join.
    std::mutex mutex;
    IRpcConnection* current = nullptr;  // ClientState::connection, readable here
    std::vector<std::unique_ptr<IRpcConnection>> retired;
    std::atomic<bool> hasRetired{false};
};

class Library {
  public:
    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    ClientState client;
    NotificationState notifications;
    AsyncColorState asyncColors;
    ColorBufferState colorBuffer;
    AsyncFlushState asyncFlush;
    ResultStore results;
    ConnectionSet connections;
};

Library& library();

// Makes `fresh` (may be null) the current connection and retires the old
// one: shut down at once, so it delivers nothing more, and kept until
// collectRetiredConnections destroys it. Key-press callbacks of the old one
// lapse with its generation. Caller holds connectionMutex.
void replaceConnection(std::unique_ptr<IRpcConnection> fresh);

// Destroys the retired connections that the calling thread may join: none
// while it delivers a notification (it holds eventsMutex, which their
// threads may wait for) or once the end has begun (the end does it); a
// retired connection's own thread joins only those retired before its own
// (so joins go from newer to older and no two threads wait for each other).
// Caller holds no front-end lock. Never throws.
void collectRetiredConnections();

}  // namespace sdk
