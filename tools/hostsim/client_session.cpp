/*
 * Serves one client over three pipes: requests come in on one, replies go out on a second and
 * notifications on a third. Listening comes first, then a single accept attempt that starts a
 * request thread and a notification thread. The request thread gets its answers from the host and
 * may bend a reply by a fault rule, while notifications pass through a queue, so a slow reader
 * does not hold up whoever posts them. Shutdown cancels blocked calls first, then joins the
 * threads, then closes the streams.
 */
#include "hostsim/client_session.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace sdk::hostsim {
namespace {

// Also bounds how long closeRequestPipes() waits for the request thread.
constexpr int kReplyTimeoutMs = 5000;
constexpr int kNotifyTimeoutMs = 2000;

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

ClientSession::ClientSession(int client, std::wstring pipeName, ISessionHost& host)
    : client_(client), pipeName_(std::move(pipeName)), host_(host) {
    info_.client = client;
}

ClientSession::~ClientSession() {
    stop();
}

// Must have returned true before acceptAndStart() is called. After a partial failure the pipes
// that did open stay held until stop().
bool ClientSession::listen() {
    std::lock_guard<std::mutex> lock(streamsMutex_);
    inServer_ = PipeServer::listen(pipeName_ + L"_in", PipeDirection::ServerReads);
    outServer_ = PipeServer::listen(pipeName_ + L"_out", PipeDirection::ServerWrites);
    callbackServer_ = PipeServer::listen(pipeName_ + L"_callback", PipeDirection::ServerWrites);
    return inServer_ && outServer_ && callbackServer_;
}

// Each of the three accepts gets the full timeout, so 5000 ms can add up to 15 seconds. The
// servers are gone afterwards, so a second call returns false.
bool ClientSession::acceptAndStart(int timeoutMs) {
    PipeServer* servers[3];
    {
        std::lock_guard<std::mutex> lock(streamsMutex_);
        if (stopping_ || !inServer_) {
            abandoned_ = true;
            return false;
        }
        // Plain pointers are taken so that the accepts run without the lock, which cancel() needs
        // to interrupt them.
        servers[0] = outServer_.get();
        servers[1] = inServer_.get();
        servers[2] = callbackServer_.get();
    }
    // Only this thread resets the servers before stop(), and the host joins
    // it before stopping the session; cancel() ends these waits.
    std::shared_ptr<ServerStream> out = servers[0]->accept(timeoutMs);
    std::shared_ptr<ServerStream> in = out ? servers[1]->accept(timeoutMs) : nullptr;
    std::shared_ptr<ServerStream> callback = in ? servers[2]->accept(timeoutMs) : nullptr;
    std::lock_guard<std::mutex> lock(streamsMutex_);
    // The names are taken, or the client never came: nobody else may have them.
    inServer_.reset();
    outServer_.reset();
    callbackServer_.reset();
    if (!callback || stopping_) {
        abandoned_ = true;
        return false;
    }
    out_ = std::move(out);
    in_ = std::move(in);
    callback_ = std::move(callback);
    // Set before the threads start: the notification thread returns at once if it finds
    // callbackOpen_ false.
    requestsOpen_ = true;
    callbackOpen_ = true;
    started_ = true;
    requestThread_ = std::thread([this] { serveRequests(); });
    notifyThread_ = std::thread([this] { deliverNotifications(); });
    return true;
}

// Hands out a shared copy, so a caller can block on the stream without the lock, and the stream
// outlives a reset of the member by another thread.
std::shared_ptr<ServerStream> ClientSession::stream(
    std::shared_ptr<ServerStream> ClientSession::*which) {
    std::lock_guard<std::mutex> lock(streamsMutex_);
    return this->*which;
}

void ClientSession::serveRequests() {
    const std::shared_ptr<ServerStream> in = stream(&ClientSession::in_);
    std::vector<uint8_t> frame;
    while (!stopping_ && !closeRequested_) {
        // Waits without limit; a hang-up, cancel() or closeRequestPipes() ends it.
        if (in->read(frame, -1) != 0)
            break;
        std::string text(frame.begin(), frame.end());
        if (!text.empty() && text.back() == '\0')
            text.pop_back();
        std::string method;
        // Answered before the fault is looked up, because the rule is chosen by the method that
        // answer() fills in. A request whose reply is then dropped has still been handled.
        const std::string payload = host_.answer(*this, text, method);
        const std::optional<FaultRule> fault = host_.replyFault(client_, method);
        if (fault && fault->kind == FaultKind::ClosePipes) {
            closeRequested_ = true;
            break;
        }
        sendReply(payload, fault);
    }
    // Only a loop that ended by itself counts as the client leaving. After a ClosePipes fault the
    // callback pipe stays open.
    endRequests(!closeRequested_ && !stopping_);
}

void ClientSession::sendReply(const std::string& payload, const std::optional<FaultRule>& fault) {
    const std::shared_ptr<ServerStream> out = stream(&ClientSession::out_);
    if (!out)
        return;
    int result = 0;
    // No fault shares the Drop case, where the inner test tells them apart: without a fault the
    // payload is written, with one nothing is sent and result stays 0.
    switch (fault ? fault->kind : FaultKind::Drop) {
        case FaultKind::Drop:
            if (!fault)
                result = out->write(bytes(payload), kReplyTimeoutMs);
            break;
        case FaultKind::Delay:
            if (!pause(fault->delayMs))
                return;
            result = out->write(bytes(payload), kReplyTimeoutMs);
            break;
        case FaultKind::NonJson:
            // 17 characters plus the literal's closing zero make 18 bytes.
            result = out->write(bytes(std::string("garbage, not JSON", 18)), kReplyTimeoutMs);
            break;
        case FaultKind::EmptyPayload:
            result = out->write({}, kReplyTimeoutMs);
            break;
        case FaultKind::ZeroByteOnly:
            result = out->write({0}, kReplyTimeoutMs);
            break;
        case FaultKind::HugeLength: {
            // Low byte first, as in the id frames, this announces 4294967280 bytes, and none
            // follow.
            const uint8_t length[4] = {0xF0, 0xFF, 0xFF, 0xFF};
            result = out->writeRaw(length, sizeof length, kReplyTimeoutMs);
            break;
        }
        case FaultKind::CloseCallback:
            closeCallback();
            result = out->write(bytes(payload), kReplyTimeoutMs);
            break;
        // serveRequests() leaves its loop on ClosePipes before it gets here.
        case FaultKind::ClosePipes:
        case FaultKind::ClientIdZeroByte:
        case FaultKind::ClientIdSilent:
            break;
    }
    // A reply that cannot be written means the client has gone.
    if (result != 0) {
        // Makes the next read fail, so serveRequests() ends by its usual path and closes the
        // callback too.
        if (auto in = stream(&ClientSession::in_))
            in->cancel();
    }
}

void ClientSession::endRequests(bool clientGone) {
    std::shared_ptr<ServerStream> in, out;
    {
        std::lock_guard<std::mutex> lock(streamsMutex_);
        in = std::move(in_);
        out = std::move(out_);
    }
    if (in)
        in->close();
    if (out)
        out->close();
    // Comes before requestsOpen_ is cleared, so whoever waits in closeRequestPipes() wakes to a
    // host that has finished with this client.
    host_.requestsEnded(client_);
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        requestsOpen_ = false;
    }
    queueChanged_.notify_all();
    // A client that hung up has no use for its notifications either.
    if (clientGone)
        closeCallback();
}

void ClientSession::notify(const std::string& text) {
    if (!callbackOpen_)
        return;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // The terminating zero is part of the frame: "ab" goes out as three bytes.
        queue_.push_back(text + '\0');
    }
    queueChanged_.notify_all();
}

void ClientSession::deliverNotifications() {
    for (;;) {
        std::string payload;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            queueChanged_.wait(lock,
                               [&] { return stopping_ || !callbackOpen_ || !queue_.empty(); });
            if (stopping_ || !callbackOpen_)
                return;
            // Taken off the queue before the write, so a notification that fails is not retried.
            payload = std::move(queue_.front());
            queue_.pop_front();
        }
        // Held across the whole write, so closeCallback() cannot close the stream in the middle of
        // a frame. Where both are held, this mutex is taken before streamsMutex_.
        std::lock_guard<std::mutex> write(callbackWriteMutex_);
        const std::shared_ptr<ServerStream> callback = stream(&ClientSession::callback_);
        if (!callback)
            return;
        if (callback->write(bytes(payload), kNotifyTimeoutMs) != 0) {
            callback->close();
            std::lock_guard<std::mutex> lock(streamsMutex_);
            callback_.reset();
            callbackOpen_ = false;
            return;
        }
    }
}

// Closed here and now, so the client's next exchange fails; then waits for
// the request thread to have dropped the session's lighting.
void ClientSession::closeRequestPipes() {
    closeRequested_ = true;
    queueChanged_.notify_all();
    if (auto in = stream(&ClientSession::in_))
        in->close();
    if (auto out = stream(&ClientSession::out_))
        out->close();
    std::unique_lock<std::mutex> lock(queueMutex_);
    // Gives up after 5000 ms. On the request thread itself it would wait that long, since that
    // thread is the one to clear requestsOpen_.
    queueChanged_.wait_for(lock, std::chrono::milliseconds(kReplyTimeoutMs),
                           [&] { return !requestsOpen_; });
}

void ClientSession::closeCallback() {
    // Cancel first: a write stuck on a client that reads nothing ends now.
    if (auto callback = stream(&ClientSession::callback_))
        callback->cancel();
    std::shared_ptr<ServerStream> callback;
    {
        std::lock_guard<std::mutex> write(callbackWriteMutex_);
        std::lock_guard<std::mutex> lock(streamsMutex_);
        callback = std::move(callback_);
        callbackOpen_ = false;
    }
    if (callback)
        callback->close();
    queueChanged_.notify_all();
}

// True when the full time passed, false when the session is stopping or closing, in which case a
// delayed reply is not sent.
bool ClientSession::pause(int ms) {
    std::unique_lock<std::mutex> lock(queueMutex_);
    return !queueChanged_.wait_for(lock, std::chrono::milliseconds(ms),
                                   [&] { return stopping_ || closeRequested_.load(); });
}

void ClientSession::cancel() {
    stopping_ = true;
    {
        // acceptAndStart() stores its streams under this lock after checking stopping_, so either
        // they are found here and cancelled, or it sees the flag and drops them.
        std::lock_guard<std::mutex> lock(streamsMutex_);
        for (PipeServer* server : {inServer_.get(), outServer_.get(), callbackServer_.get()}) {
            if (server)
                server->cancel();
        }
        for (ServerStream* s : {in_.get(), out_.get(), callback_.get()}) {
            if (s)
                s->cancel();
        }
    }
    queueChanged_.notify_all();
}

// May be repeated, as the destructor does, but not from the session's own threads, which it joins.
// The streams are reset only once no thread uses them.
void ClientSession::stop() {
    cancel();
    if (requestThread_.joinable())
        requestThread_.join();
    if (notifyThread_.joinable())
        notifyThread_.join();
    std::lock_guard<std::mutex> lock(streamsMutex_);
    for (ServerStream* s : {in_.get(), out_.get(), callback_.get()}) {
        if (s)
            s->close();
    }
    in_.reset();
    out_.reset();
    callback_.reset();
    inServer_.reset();
    outServer_.reset();
    callbackServer_.reset();
    requestsOpen_ = false;
    callbackOpen_ = false;
}

}  // namespace sdk::hostsim
