/*
 * Plays the host for two clients at once, each on its own thread. start opens all listening pipes,
 * sets a first reply and launches three threads: serveNames hands out the library's pipe name, and
 * two serveClient threads accept a client's streams and stay in answerFrames until a read or write
 * fails. The threads share the current reply through an atomic pointer and the captured frame
 * under captureMutex. Accepted streams are kept in a list so that the destructor can cancel them
 * and join the threads.
 */
#include "bench/responder.h"

#include <chrono>
#include <condition_variable>
#include <cstring>

#include "bench/cpu_pinning.h"
#include "transport/rpc_connection.h"

namespace sdk::bench {

namespace {

std::condition_variable capturedCondition;

std::uint32_t lengthOf(const std::uint8_t (&field)[4]) {
    return std::uint32_t{field[0]} | std::uint32_t{field[1]} << 8 | std::uint32_t{field[2]} << 16 |
           std::uint32_t{field[3]} << 24;
}

}  // namespace

Buffer frameOf(const std::string& payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    Buffer frame(4 + payload.size());
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    std::memcpy(frame.data() + 4, payload.data(), payload.size());
    return frame;
}

// The suffixes are seen from the server: "_out" carries replies and "_in" requests, which matches
// the names RawClient opens. All three are tried even when one fails.
bool Responder::Pipes::listen(const std::wstring& name) {
    replies = PipeServer::listen(name + L"_out", PipeDirection::ServerWrites);
    requests = PipeServer::listen(name + L"_in", PipeDirection::ServerReads);
    callbacks = PipeServer::listen(name + L"_callback", PipeDirection::ServerWrites);
    return replies && requests && callbacks;
}

void Responder::Pipes::cancel() {
    for (auto* server : {&replies, &requests, &callbacks}) {
        // A pointer is null if start failed or never ran.
        if (*server) {
            (*server)->cancel();
        }
    }
}

// Everything a thread can block on is cancelled before the joins, first the listening pipes and
// then the accepted streams; joining earlier could wait forever.
Responder::~Responder() {
    for (auto* server : {&idServer, &answerServer}) {
        if (*server) {
            (*server)->cancel();
        }
    }
    libraryPipes.cancel();
    rawPipes.cancel();
    {
        std::lock_guard<std::mutex> lock(streamsMutex);
        for (auto& stream : streams) {
            stream->cancel();
        }
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

bool Responder::start(const std::wstring& libraryPipeName, const std::wstring& rawPipeName,
                      int responderCpu) {
    // Set before the threads exist, because serveNames reads it without a lock.
    libraryName = libraryPipeName;
    cpu = responderCpu;
    const std::wstring base = hostPipeBaseName();
    idServer = PipeServer::listen(base + L"_in", PipeDirection::ServerReads);
    answerServer = PipeServer::listen(base + L"_out", PipeDirection::ServerWrites);
    if (!idServer || !answerServer || !libraryPipes.listen(libraryPipeName) ||
        !rawPipes.listen(rawPipeName)) {
        return false;
    }
    // answerFrames dereferences the reply pointer unchecked, so a reply must be in place before a
    // session starts. The 16 covers the 15 characters of text and the literal's zero byte.
    setReply(std::string("{\"errorCode\":0}", 16));
    threads.emplace_back(&Responder::serveNames, this);
    threads.emplace_back(&Responder::serveClient, this, std::ref(libraryPipes), true);
    threads.emplace_back(&Responder::serveClient, this, std::ref(rawPipes), false);
    setCpu(cpu);
    return true;
}

void Responder::setCpu(int where) {
    // Index 0 is the serveNames thread, which start adds first; it takes no part in the measured
    // exchanges and stays unpinned.
    for (std::size_t i = 1; i < threads.size(); ++i) {
        pinThread(threads[i].native_handle(), where);
    }
}

void Responder::setReply(const std::string& payload) {
    // The frame is complete before its pointer is published, and older frames stay owned here
    // because a session may still be writing one.
    replyFrames.push_back(std::make_unique<Buffer>(frameOf(payload)));
    reply.store(replyFrames.back().get());
}

void Responder::captureNextLibraryFrame() {
    std::lock_guard<std::mutex> lock(captureMutex);
    captured.clear();
    capturedReady = false;
    // Raised last, once the old capture is cleared, and under the mutex that answerFrames takes
    // before it copies.
    capturing.store(true);
}

Buffer Responder::takeCaptured() {
    std::unique_lock<std::mutex> lock(captureMutex);
    // The predicate also covers a frame that arrived before this wait began. After a time-out the
    // flag is lowered, so a late frame is not copied.
    capturedCondition.wait_for(lock, std::chrono::seconds(5), [this] { return capturedReady; });
    capturing.store(false);
    return capturedReady ? captured : Buffer();
}

void Responder::keep(const std::shared_ptr<ServerStream>& stream) {
    std::lock_guard<std::mutex> lock(streamsMutex);
    streams.push_back(stream);
}

// Every client id gets the library's pipe name; a reconnecting library asks
// again.
void Responder::serveNames() {
    Buffer answer(libraryName.begin(), libraryName.end());
    answer.push_back(0);
    for (;;) {
        auto id = idServer->accept(0);
        if (!id) {
            return;
        }
        keep(id);
        Buffer message;
        // A client that sends no readable id is dropped, and the loop goes on to the next one.
        if (id->read(message, 5000) != kResultSuccess) {
            continue;
        }
        auto out = answerServer->accept(0);
        if (!out) {
            return;
        }
        keep(out);
        out->write(answer, 5000);
    }
}

void Responder::serveClient(Pipes& pipes, bool library) {
    // Replies are accepted before requests, the order in which RawClient opens them.
    auto replies = pipes.replies->accept(0);
    auto requests = replies ? pipes.requests->accept(0) : nullptr;
    if (!requests) {
        return;
    }
    keep(replies);
    keep(requests);
    std::shared_ptr<ServerStream> callbacks;
    if (library) {
        // Held open and silent: the benchmarks send no notifications.
        callbacks = pipes.callbacks->accept(0);
        if (!callbacks) {
            return;
        }
        keep(callbacks);
    }
    answerFrames(*requests, *replies, library);
}

void Responder::answerFrames(ServerStream& requests, ServerStream& replies, bool library) {
    std::atomic<std::uint64_t>& count = library ? libraryCount : rawCount;
    Buffer payload(1 << 20);
    for (;;) {
        std::uint8_t field[4];
        if (requests.readRaw(field, sizeof field, 0) != kResultSuccess) {
            return;
        }
        const std::uint32_t length = lengthOf(field);
        if (length > payload.size()) {
            payload.resize(length);
        }
        if (requests.readRaw(payload.data(), length, 0) != kResultSuccess) {
            return;
        }
        // Counted once the request is read in full, whether or not the reply then gets through.
        count.fetch_add(1, std::memory_order_relaxed);
        // The first check spares ordinary frames the mutex. The second, under the lock, sees a
        // capture that was cancelled or filled meanwhile, so just one frame is kept for each
        // demand.
        if (library && capturing.load(std::memory_order_relaxed)) {
            std::lock_guard<std::mutex> lock(captureMutex);
            if (capturing.load() && !capturedReady) {
                captured.assign(field, field + sizeof field);
                // The payload buffer starts at 1 MiB and may hold older bytes, so just this
                // frame's length is copied.
                captured.insert(captured.end(), payload.begin(), payload.begin() + length);
                capturedReady = true;
                capturedCondition.notify_all();
            }
        }
        // Loaded anew for each request, so setReply takes effect at the next frame. The acquire
        // pairs with the store there and makes the frame's bytes visible along with the pointer.
        const Buffer& frame = *reply.load(std::memory_order_acquire);
        if (replies.writeRaw(frame.data(), frame.size(), 5000) != kResultSuccess) {
            return;
        }
    }
}

}  // namespace sdk::bench
