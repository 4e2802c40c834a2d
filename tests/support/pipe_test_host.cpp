/*
 * Plays the host's side of the pipe protocol for a single client on one background thread. The
 * thread reads the client id, answers with a pipe name, accepts the client's three pipes and then
 * answers requests until a read fails. What tests query from other threads is kept under one
 * mutex, and a condition variable announces changes. Stopping cancels the servers and published
 * streams, then joins the thread.
 */
#include "support/pipe_test_host.h"

#include <chrono>

#include "transport/rpc_connection.h"

namespace sdk::test {

std::wstring widenAscii(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

PipeTestHost::PipeTestHost(std::wstring clientPipeName)
    : clientPipeName(std::move(clientPipeName)) {
    // The parameter of the same name has been moved from, so the member must be read through
    // `this`. Each character is cut to one byte, which suits ASCII names only.
    for (const wchar_t c : this->clientPipeName) {
        nameAnswer.push_back(static_cast<std::uint8_t>(c));
    }
    nameAnswer.push_back(0);
    responder = [](const std::string& request) { return "echo:" + request; };
}

PipeTestHost::~PipeTestHost() {
    stop();
}

bool PipeTestHost::start() {
    const std::wstring base = hostPipeBaseName();
    // All five pipes are listening before the thread starts and before start() returns, so a
    // client may connect straight afterwards. The suffixes are from the host's view: it reads from
    // "_in" and writes to "_out".
    idServer = PipeServer::listen(base + L"_in", PipeDirection::ServerReads);
    answerServer = PipeServer::listen(base + L"_out", PipeDirection::ServerWrites);
    replyServer = PipeServer::listen(clientPipeName + L"_out", PipeDirection::ServerWrites);
    requestServer = PipeServer::listen(clientPipeName + L"_in", PipeDirection::ServerReads);
    callbackServer = PipeServer::listen(clientPipeName + L"_callback", PipeDirection::ServerWrites);
    if (!idServer || !answerServer || !replyServer || !requestServer || !callbackServer) {
        return false;
    }
    thread = std::thread(&PipeTestHost::serve, this);
    return true;
}

void PipeTestHost::stop() {
    for (auto* server : {&idServer, &answerServer, &replyServer, &requestServer, &callbackServer}) {
        if (*server) {
            (*server)->cancel();
        }
    }
    {
        // serve() publishes the streams under this mutex. It must be released before the join,
        // because serve() takes it too.
        std::lock_guard<std::mutex> lock(mutex);
        for (auto* stream : {&requestStream, &replyStream, &callbackStream}) {
            if (*stream) {
                (*stream)->cancel();
            }
        }
    }
    if (thread.joinable()) {
        thread.join();
    }
}

void PipeTestHost::serve() {
    auto id = idServer->accept(0);
    Buffer message;
    if (!id || id->read(message, 5000) != kResultSuccess || message.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Drops the trailing zero byte; the test for an empty message above keeps end() - 1 valid.
        receivedId.assign(message.begin(), message.end() - 1);
    }
    auto answer = answerServer->accept(0);
    if (!answer || answer->write(nameAnswer, 5000) != kResultSuccess) {
        return;
    }
    auto replies = replyServer->accept(0);
    // Each accept runs only if the one before gave a stream, so testing the last pointer covers
    // all three.
    auto requestsIn = replies ? requestServer->accept(0) : nullptr;
    auto notifications = requestsIn ? callbackServer->accept(0) : nullptr;
    if (!notifications) {
        return;
    }
    {
        // The streams and the flag change together, so once waitForClient returns true, callback()
        // has a stream to give.
        std::lock_guard<std::mutex> lock(mutex);
        replyStream = replies;
        requestStream = requestsIn;
        callbackStream = notifications;
        clientReady = true;
    }
    changed.notify_all();
    for (;;) {
        Buffer request;
        if (requestsIn->read(request, 0) != kResultSuccess) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Counted before the responder runs, so a request that gets no reply is counted as
            // well.
            ++requests;
        }
        changed.notify_all();
        // An empty request has no zero byte to drop, and stepping back from its end would leave
        // the buffer.
        const std::string text(request.begin(), request.end() - (request.empty() ? 0 : 1));
        // Called without the mutex, so a responder may itself use requestCount() or notify()
        // without deadlock.
        if (const std::optional<std::string> reply = responder(text)) {
            Buffer frame(reply->begin(), reply->end());
            frame.push_back(0);
            replies->write(frame, 5000);
        }
    }
}

bool PipeTestHost::waitForClient(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate makes this return at once if the client is already ready, and ignores spurious
    // wakeups.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return clientReady; });
}

std::string PipeTestHost::clientId() {
    std::lock_guard<std::mutex> lock(mutex);
    return receivedId;
}

int PipeTestHost::requestCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

std::shared_ptr<ServerStream> PipeTestHost::callback() {
    std::lock_guard<std::mutex> lock(mutex);
    return callbackStream;
}

std::int32_t PipeTestHost::notify(const std::string& text) {
    // Takes a shared copy and lets go of the mutex before writing, so a slow write does not keep
    // stop() from cancelling the stream.
    auto stream = callback();
    if (!stream) {
        return kResultNotOpen;
    }
    Buffer frame(text.begin(), text.end());
    frame.push_back(0);
    return stream->write(frame, 5000);
}

}  // namespace sdk::test
