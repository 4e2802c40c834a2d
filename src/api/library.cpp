#include "api/library.h"

#include <algorithm>

#include "api/async_worker.h"
#include "api/notifications.h"
#include "platform/platform.h"

namespace sdk {
namespace {

// Made at load, before any export can run; no connection and no thread yet.
// Torn down at unload only when the library's threads can still be joined;
// otherwise (Windows process exit) it is left as it is, since its threads
// were ended by the system and their locks may still be held.
class LibraryHolder {
  public:
    LibraryHolder() : library_(new Library) {}
    ~LibraryHolder() {
        if (platform::mayJoinLibraryThreadsAtUnload()) {
            delete library_;
        }
    }
    Library& get() { return *library_; }

  private:
    Library* library_;
};

LibraryHolder holder;

}  // namespace

Library& library() {
    return holder.get();
}

Library::~Library() {
    // Workers first: their last cycle may still send on the connection.
    std::shared_ptr<AsyncWorker> flushWorker;
    {
        std::lock_guard<std::mutex> lock(asyncFlush.flushAsyncMutex);
        flushWorker = std::move(asyncFlush.flushWorker);
    }
    flushWorker.reset();
    std::shared_ptr<AsyncWorker> colorWorker;
    {
        std::lock_guard<std::mutex> lock(asyncColors.asyncMutex);
        colorWorker = std::move(asyncColors.colorWorker);
    }
    colorWorker.reset();

    // Then the connection with its notification threads, before the
    // notification state that they deliver into goes.
    std::unique_ptr<IRpcConnection> connection;
    {
        std::lock_guard<std::recursive_mutex> lock(client.connectionMutex);
        connection = std::move(client.connection);
    }
    connection.reset();
    std::lock_guard<std::mutex> lock(retiredMutex);
    retiredConnections.clear();
}

void retireConnection(std::unique_ptr<IRpcConnection> connection) {
    if (!connection) {
        return;
    }
    if (connection.get() == deliveringConnection()) {
        Library& lib = library();
        std::lock_guard<std::mutex> lock(lib.retiredMutex);
        lib.retiredConnections.push_back(std::move(connection));
        return;
    }
    connection.reset();
    destroyRetiredConnections();
}

void destroyRetiredConnections() {
    Library& lib = library();
    std::vector<std::unique_ptr<IRpcConnection>> doomed;
    {
        std::lock_guard<std::mutex> lock(lib.retiredMutex);
        for (auto& parked : lib.retiredConnections) {
            if (parked.get() != deliveringConnection()) {
                doomed.push_back(std::move(parked));
            }
        }
        auto& parked = lib.retiredConnections;
        parked.erase(std::remove(parked.begin(), parked.end(), nullptr), parked.end());
    }
    doomed.clear();
}

}  // namespace sdk
