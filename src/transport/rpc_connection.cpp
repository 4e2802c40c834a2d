#include "transport/rpc_connection.h"

#include <new>
#include <system_error>
#include <utility>

#include "transport/pipe_os.h"
#include "transport/pipe_stream.h"

namespace sdk {

namespace {

const char kHostPipeGuid[] = "{4A48E328-2134-4D19-B31F-764ADEFB844C}";

std::wstring widen(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (const char c : text) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return wide;
}

Buffer messageOf(const std::string& text) {
    Buffer message;
    message.reserve(text.size() + 1);  // the zero byte must not move the text again
    message.assign(text.begin(), text.end());
    message.push_back(0);
    return message;
}

}  // namespace

std::wstring hostPipeBaseName() {
    return L"\\\\.\\pipe\\Auravane\\" + widen(kHostPipeGuid);
}

bool isUsableClientPipeName(const std::wstring& name) {
    static const std::wstring prefix = L"\\\\.\\pipe\\";
    static const std::wstring forbidden = L"/:*?\"<>|";
    if (name.size() > 256 || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    std::wstring segment;
    for (std::size_t i = prefix.size(); i <= name.size(); ++i) {
        if (i == name.size() || name[i] == L'\\') {
            if (segment.empty() || segment == L"." || segment == L"..") {
                return false;
            }
            segment.clear();
            continue;
        }
        const wchar_t c = name[i];
        if (c < 0x20 || c > 0x7e || forbidden.find(c) != std::wstring::npos) {
            return false;
        }
        segment += c;
    }
    return true;
}

std::wstring requestClientPipeName(const std::string& clientId) {
    try {
        const std::wstring base = hostPipeBaseName();
        auto idStream = openOutputStream(base + L"_in", kBusyWaitMs);
        if (!idStream) {
            return {};
        }
        auto answerStream = openInputStream(base + L"_out", kBusyWaitMs);
        if (!answerStream) {
            return {};
        }
        BinaryWriter writer(idStream);
        BinaryReader reader(answerStream);
        // The host's answer tells whether the id arrived; the write result
        // adds nothing.
        writer.write(messageOf(clientId), kExchangeTimeoutMs);
        Buffer answer;
        if (reader.read(answer, kExchangeTimeoutMs) != kResultSuccess || answer.empty()) {
            return {};
        }
        answer.pop_back();  // the host's terminating zero byte
        std::wstring name;
        name.reserve(answer.size());
        for (const std::uint8_t byte : answer) {
            name += static_cast<wchar_t>(byte);
        }
        return isUsableClientPipeName(name) ? name : std::wstring();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::unique_ptr<IRpcConnection> createRpcConnection(const std::string& clientId) {
    try {
        const std::wstring clientPipeName = requestClientPipeName(clientId);
        if (clientPipeName.empty()) {
            return nullptr;
        }
        // All three are tried, even after a failure, as the host may wait for
        // each of them.
        auto replyStream = openInputStream(clientPipeName + L"_out", kBusyWaitMs);
        auto requestStream = openOutputStream(clientPipeName + L"_in", kBusyWaitMs);
        auto notificationStream = openInputStream(clientPipeName + L"_callback", kBusyWaitMs);
        if (!replyStream || !requestStream || !notificationStream) {
            return nullptr;
        }
        auto notificationReader = std::make_shared<BinaryReader>(std::move(notificationStream));
        auto requestWriter = std::make_shared<BinaryWriter>(std::move(requestStream));
        auto replyReader = std::make_shared<BinaryReader>(std::move(replyStream));
        return std::make_unique<RpcConnection>(std::move(replyReader), std::move(requestWriter),
                                               std::move(notificationReader));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void closePipesInForkChild() {
    closePipeEndsInForkChild();
}

RpcConnection::RpcConnection(std::shared_ptr<IBinaryReader> replies,
                             std::shared_ptr<IBinaryWriter> requests,
                             std::shared_ptr<IBinaryReader> notifications)
    : replyReader(replies),
      requestWriter(requests),
      notificationReader(std::move(notifications)),
      replyCancel(replies),
      requestCancel(requests) {}

RpcConnection::~RpcConnection() {
    removeNotificationHandler();
    notificationReader.reset();
    requestWriter.reset();
    replyReader.reset();
}

void RpcConnection::dropExchangePipes() {
    requestWriter.reset();
    replyReader.reset();
}

std::string RpcConnection::call(const std::string& request) {
    try {
        FrameBuffer frame;
        frame.grow(request.size() + 1);
        frame.append(request.data(), request.size());
        return callFrame(frame);
    } catch (...) {
        return {};
    }
}

std::string RpcConnection::callFrame(FrameBuffer& request) {
    return exchangeFrame(request, nullptr);
}

void RpcConnection::callFrameInto(FrameBuffer& request, FrameBuffer& reply) {
    reply.clear();
    exchangeFrame(request, &reply);
}

std::string RpcConnection::exchangeFrame(FrameBuffer& request, FrameBuffer* handOver) {
    if (!callLock) {
        return {};
    }
    try {
        request.push(0);
        request.sealLength();
        std::lock_guard<std::recursive_mutex> lock(*callLock);
        if (shutDown || !requestWriter || !replyReader) {
            return {};
        }
        // Bytes on the reply pipe before the request leaves answer no call of
        // ours: the replies are out of step with the requests for good, and
        // the next reply read would be another call's answer.
        if (replyReader->probe()) {
            dropExchangePipes();
            return {};
        }
        if (requestWriter->writeFrame(request, kExchangeTimeoutMs) != kResultSuccess) {
            if (requestWriter->isBroken()) {
                dropExchangePipes();
            }
            return {};
        }
        const std::int32_t code = replyReader->readFrame(replyFrame, kExchangeTimeoutMs);
        std::string reply;
        if (code == kResultSuccess && handOver != nullptr &&
            replyFrame.size() <= FrameBuffer::kInlineRoom) {
            // A small reply goes into the caller's own room: no allocation
            // on either side.
            handOver->append(replyFrame.payload(), replyFrame.size());
        } else if (code == kResultSuccess && handOver != nullptr) {
            // The caller takes the reply's block; the connection keeps room
            // of its size, as when it copies the reply out.
            handOver->takeFrom(replyFrame);
            if (handOver->capacity() <= kFirstFrameChunk) {
                replyFrame.tryReserve(handOver->capacity());
            }
        } else if (code == kResultSuccess && !replyFrame.empty()) {
            reply.assign(reinterpret_cast<const char*>(replyFrame.payload()), replyFrame.size());
        }
        // A rare large reply does not stay with the connection.
        if (replyFrame.capacity() > kFirstFrameChunk) {
            replyFrame.release();
        }
        if (code != kResultSuccess) {
            // The request is out: whatever this reply was, a later read could
            // take it for the next call's answer.
            dropExchangePipes();
            return {};
        }
        return reply;
    } catch (...) {
        return {};
    }
}

void RpcConnection::setNotificationHandler(NotificationHandler newHandler) {
    removeNotificationHandler();
    std::lock_guard<std::mutex> lock(handlerMutex);
    handler = std::move(newHandler);
    if (handler) {
        startNotificationThreads();
    }
}

void RpcConnection::removeNotificationHandler() {
    // The check and the stop share one hold of the lock, so two removers
    // cannot both stop.
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (!handler) {
        return;
    }
    stopNotificationThreads();
    handler = nullptr;
}

bool RpcConnection::hasNotificationHandler() {
    std::lock_guard<std::mutex> lock(handlerMutex);
    return static_cast<bool>(handler);
}

void RpcConnection::shutdown() {
    shutDown = true;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        running = false;
    }
    queueCondition.notify_all();
    notificationReader->cancel();
    if (const auto reply = replyCancel.lock()) {
        reply->cancel();
    }
    if (const auto request = requestCancel.lock()) {
        request->cancel();
    }
}

bool RpcConnection::isBroken() {
    return shutDown || !replyReader || replyReader->isBroken() || !requestWriter ||
           requestWriter->isBroken() || notificationReader->isBroken();
}

void RpcConnection::startNotificationThreads() {
    if (shutDown) {
        return;
    }
    running = true;
    try {
        dispatcherThread = std::thread(&RpcConnection::notificationDispatcherLoop, this, handler);
        readerThread = std::thread(&RpcConnection::notificationReaderLoop, this);
    } catch (...) {
        // Leave no half-started channel behind: the caller sees the error and
        // no handler. The reader never ran, so the pipe stays usable for a
        // later attempt.
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            running = false;
        }
        queueCondition.notify_all();
        if (dispatcherThread.joinable()) {
            dispatcherThread.join();
        }
        handler = nullptr;
        throw;
    }
}

void RpcConnection::stopNotificationThreads() {
    notificationReader->cancel();
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        running = false;
    }
    if (readerThread.joinable()) {
        readerThread.join();
    }
    queueCondition.notify_all();
    if (dispatcherThread.joinable()) {
        dispatcherThread.join();
    }
}

void RpcConnection::notificationReaderLoop() {
    while (running) {
        {
            // Back-pressure: while the dispatcher is behind, the pipe is left
            // unread and the host waits, rather than the queue growing.
            std::unique_lock<std::mutex> lock(queueMutex);
            queueCondition.wait(lock, [this] {
                return !running || (notificationQueue.size() < kMaxQueuedNotifications &&
                                    queuedBytes < kMaxQueuedNotificationBytes);
            });
            if (!running) {
                return;
            }
        }
        Buffer message;
        const std::int32_t code = notificationReader->read(message, -1);
        if (notificationReader->isBroken()) {
            return;
        }
        if (code != kResultSuccess || message.size() < 2) {
            continue;
        }
        try {
            std::string text(message.begin(), message.end() - 1);
            Buffer().swap(message);
            std::lock_guard<std::mutex> lock(queueMutex);
            queuedBytes += text.size();
            notificationQueue.push_back(std::move(text));
        } catch (const std::bad_alloc&) {
            continue;  // one notification lost beats a dead channel
        }
        queueCondition.notify_all();
    }
}

void RpcConnection::notificationDispatcherLoop(NotificationHandler deliver) {
    while (running) {
        std::deque<std::string> batch;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            queueCondition.wait(lock, [this] { return !notificationQueue.empty() || !running; });
            if (!running) {
                return;
            }
            batch.swap(notificationQueue);
            queuedBytes = 0;
        }
        queueCondition.notify_all();  // the reader may go on
        for (const std::string& text : batch) {
            if (!running) {
                return;
            }
            try {
                deliver(text);
            } catch (...) {
                // An exception leaving this thread would end the process.
            }
        }
    }
}

}  // namespace sdk
