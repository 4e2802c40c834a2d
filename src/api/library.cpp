#include "api/library.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "api/lifecycle.h"
#include "api/notifications.h"
#include "platform/platform.h"

namespace sdk {
namespace {

using Clock = std::chrono::steady_clock;

// The end as a whole stays within these bounds from its start: workers get
// the first part to finish their last cycle with a working connection.
constexpr std::chrono::milliseconds kWorkersLastCycle{700};
constexpr std::chrono::milliseconds kWorkersStopped{1500};
constexpr std::chrono::milliseconds kEndBound{1800};

void requestStop(std::mutex& mutex, WorkerSlot& slot) {
    std::lock_guard<std::mutex> lock(mutex);
    if (slot.state == WorkerState::Running) {
        slot.state = WorkerState::Stopping;
    }
    slot.changed.notify_all();
}

bool waitStopped(std::mutex& mutex, WorkerSlot& slot, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    return slot.changed.wait_until(lock, deadline, [&slot] {
        return slot.state == WorkerState::Stopped || slot.state == WorkerState::NotStarted;
    });
}

bool waitWorkersStopped(Library& lib, Clock::time_point deadline) {
    const bool flush =
        waitStopped(lib.asyncFlush.flushAsyncMutex, lib.asyncFlush.flushWorker, deadline);
    const bool color =
        waitStopped(lib.asyncColors.asyncMutex, lib.asyncColors.colorWorker, deadline);
    return flush && color;
}

void joinStopped(WorkerSlot& slot) {
    if (slot.thread.joinable()) {
        slot.thread.join();
    }
}

// Ends every wait on every connection at once; joins nothing.
void shutdownConnections(Library& lib) {
    std::lock_guard<std::mutex> lock(lib.connections.mutex);
    if (lib.connections.current != nullptr) {
        lib.connections.current->shutdown();
    }
    for (const auto& connection : lib.connections.retired) {
        connection->shutdown();
    }
}

// The recursive lock without waiting past the deadline: a handshake still
// opening pipes may hold it for seconds.
bool lockUntil(std::recursive_mutex& mutex, Clock::time_point deadline) {
    while (!mutex.try_lock()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool waitExportsDone(Clock::time_point deadline) {
    while (lifecycle::exportsInFlight() > 0) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The end of the library. Answers whether everything it owns has stopped, so
// that it may be freed. On a thread of the library's own (a callback that
// called exit or unloaded the library) nothing can be waited for: every
// connection is shut down, the workers are told to stop, and the state is
// left to them.
bool endLibrary(Library& lib) {
    const Clock::time_point start = Clock::now();
    lifecycle::beginEnd();
    requestStop(lib.asyncFlush.flushAsyncMutex, lib.asyncFlush.flushWorker);
    requestStop(lib.asyncColors.asyncMutex, lib.asyncColors.colorWorker);
    if (lifecycle::onLibraryThread() || deliveringOnThisThread()) {
        lifecycle::abandon();
        shutdownConnections(lib);
        return false;
    }
    bool stopped = waitWorkersStopped(lib, start + kWorkersLastCycle);
    shutdownConnections(lib);
    if (!stopped) {
        stopped = waitWorkersStopped(lib, start + kWorkersStopped);
    }
    if (!stopped || !lockUntil(lib.client.connectionMutex, start + kEndBound)) {
        lifecycle::abandon();
        return false;
    }
    joinStopped(lib.asyncFlush.flushWorker);
    joinStopped(lib.asyncColors.colorWorker);
    try {
        replaceConnection(nullptr);
    } catch (...) {
    }
    lib.client.connectionMutex.unlock();
    std::vector<std::unique_ptr<IRpcConnection>> doomed;
    {
        std::lock_guard<std::mutex> lock(lib.connections.mutex);
        doomed.swap(lib.connections.retired);
    }
    // Their threads end on their own now, and none waits for a lock held here.
    doomed.clear();
    if (!waitExportsDone(start + kEndBound)) {
        lifecycle::abandon();
        return false;
    }
    return true;
}

// Made at load, before any export can run; no connection and no thread yet.
class LibraryHolder {
  public:
    LibraryHolder() {
        library_ = new Library;
        platform::callInForkChild(&startAfreshInForkChild);
    }

    // At unload or exit. On Windows, once threads were started, the module is
    // pinned and this runs only at process exit, after the system has ended
    // the library's threads and maybe left their locks held: nothing is
    // touched then.
    ~LibraryHolder() {
        if (!platform::mayJoinLibraryThreadsAtUnload()) {
            return;
        }
        Library* lib = library_;
        if (lib != nullptr && endLibrary(*lib)) {
            library_ = nullptr;
            delete lib;
        }
    }

    LibraryHolder(const LibraryHolder&) = delete;
    LibraryHolder& operator=(const LibraryHolder&) = delete;

    Library& get() { return *library_; }

  private:
    // The child has only the forking thread; the parent's library threads are
    // gone and their locks may be held for good. The child closes its copies
    // of the parent's pipes and starts with a state of its own; the parent's
    // is never touched again (pointers handed out before stay readable).
    static void startAfreshInForkChild();

    static Library* library_;
};

Library* LibraryHolder::library_ = nullptr;

LibraryHolder holder;

void LibraryHolder::startAfreshInForkChild() {
    closePipesInForkChild();
    lifecycle::resetInForkChild();
    resetDeliveryInForkChild();
    Library* fresh = nullptr;
    try {
        fresh = new Library;
    } catch (...) {
        lifecycle::beginEnd();  // no state: every export fails
        return;
    }
    library_ = fresh;
}

}  // namespace

Library& library() {
    return holder.get();
}

void replaceConnection(std::unique_ptr<IRpcConnection> fresh) {
    Library& lib = library();
    ClientState& client = lib.client;
    std::unique_ptr<IRpcConnection> old = std::move(client.connection);
    client.connection = std::move(fresh);
    client.connectionGeneration.fetch_add(1);
    std::lock_guard<std::mutex> lock(lib.connections.mutex);
    lib.connections.current = client.connection.get();
    if (!old) {
        return;
    }
    old->shutdown();
    try {
        lib.connections.retired.push_back(std::move(old));
        lib.connections.hasRetired.store(true);
    } catch (...) {
        // Destroying it here could mean joining this very thread: left as it is.
        old.release();
    }
}

void collectRetiredConnections() {
    try {
        if (deliveringOnThisThread() || lifecycle::isEnding()) {
            return;
        }
        ConnectionSet& set = library().connections;
        if (!set.hasRetired.load()) {
            return;
        }
        const IRpcConnection* own = deliveringConnection();
        std::vector<std::unique_ptr<IRpcConnection>> doomed;
        {
            std::lock_guard<std::mutex> lock(set.mutex);
            auto& retired = set.retired;
            // The list is in the order of retirement. A retired connection's
            // own thread takes only those retired before it: joins then always
            // go from newer to older, so no two threads wait for each other.
            auto end = retired.end();
            if (own != nullptr && own != set.current) {
                end = std::find_if(retired.begin(), retired.end(), [own](const auto& connection) {
                    return connection.get() == own;
                });
            }
            doomed.reserve(static_cast<std::size_t>(end - retired.begin()));
            std::move(retired.begin(), end, std::back_inserter(doomed));
            retired.erase(retired.begin(), end);
            set.hasRetired.store(!retired.empty());
        }
        doomed.clear();
    } catch (...) {
    }
}

}  // namespace sdk
