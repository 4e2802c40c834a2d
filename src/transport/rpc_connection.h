// The connection to the host over a client's three pipes: requests and
// replies under the front end's lock, notifications read by one thread and
// handed to the handler by another.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "transport/binary_io.h"
#include "transport/irpc_connection.h"

namespace sdk {

constexpr std::int32_t kExchangeTimeoutMs = 5000;
constexpr std::int32_t kBusyWaitMs = 2000;

// Notifications read and not yet taken by the dispatcher. Beyond either bound
// the reader stops reading until the dispatcher has taken the queue, so a
// slow or stuck callback costs at most about twice this, whatever the host
// sends.
constexpr std::size_t kMaxQueuedNotifications = 1024;
constexpr std::size_t kMaxQueuedNotificationBytes = 1024 * 1024;

// "\\.\pipe\Auravane\{GUID}": the host's well-known pipes add "_in" and "_out".
std::wstring hostPipeBaseName();

// Whether a client pipe name from the host may be opened: it must be a local
// pipe (`\\.\pipe\` prefix), at most 256 printable ASCII characters without
// / : * ? " < > |, with no empty, "." or ".." segment. Anything else could
// make the library open a file, a remote pipe or a path outside the pipe
// folder.
bool isUsableClientPipeName(const std::wstring& name);

// Asks the host's well-known pipes for this client's pipe name; "" when the
// host cannot be asked or gives no usable answer.
std::wstring requestClientPipeName(const std::string& clientId);

class RpcConnection : public IRpcConnection {
  public:
    RpcConnection(std::shared_ptr<IBinaryReader> replies, std::shared_ptr<IBinaryWriter> requests,
                  std::shared_ptr<IBinaryReader> notifications);
    ~RpcConnection() override;
    RpcConnection(const RpcConnection&) = delete;
    RpcConnection& operator=(const RpcConnection&) = delete;

    std::string call(const std::string& request) override;
    std::string callFrame(FrameBuffer& request) override;
    void callFrameInto(FrameBuffer& request, FrameBuffer& reply) override;
    void setNotificationHandler(NotificationHandler newHandler) override;
    void removeNotificationHandler() override;
    bool hasNotificationHandler() override;
    void shutdown() override;
    // Takes no lock: call it under the call lock, as `call` drops pipes under it.
    bool isBroken() override;
    void setCallLock(std::recursive_mutex* lock) override { callLock = lock; }

  private:
    void startNotificationThreads();
    void stopNotificationThreads();
    void notificationReaderLoop();
    // Runs its own copy of the handler, so a removal never races a call.
    void notificationDispatcherLoop(NotificationHandler deliver);
    void dropExchangePipes();
    // callFrame, the reply swapped into `handOver` when that is set.
    std::string exchangeFrame(FrameBuffer& request, FrameBuffer* handOver);

    std::atomic<bool> running{false};
    std::atomic<bool> shutDown{false};
    NotificationHandler handler;
    std::mutex handlerMutex;
    std::thread readerThread;
    std::thread dispatcherThread;
    std::condition_variable queueCondition;
    std::mutex queueMutex;
    std::deque<std::string> notificationQueue;
    std::size_t queuedBytes = 0;  // guarded by queueMutex
    std::recursive_mutex* callLock = nullptr;
    std::shared_ptr<IBinaryReader> replyReader;
    std::shared_ptr<IBinaryWriter> requestWriter;
    std::shared_ptr<IBinaryReader> notificationReader;
    // The reply of the call in progress, under the call lock; its room is
    // kept from call to call up to kFirstFrameChunk.
    FrameBuffer replyFrame;
    // The exchange pipes again, for shutdown(), which cancels without the
    // call lock while `call` may drop them under it. Weak: dropped pipes
    // close at once.
    std::weak_ptr<IBinaryReader> replyCancel;
    std::weak_ptr<IBinaryWriter> requestCancel;
};

}  // namespace sdk
