#include "bench/responder.h"

#include <chrono>

#include "bench/cpu_pinning.h"

namespace sdk::bench {

namespace {

// Where the library looks for the host, and the client pipe name the host
// hands out, below the pipe folder.
const char kHostBase[] = "/Auravane/{4A48E328-2134-4D19-B31F-764ADEFB844C}";
const char kLibraryBase[] = "/hexlume-bench/library";
const char kLibraryPipeName[] = "\\\\.\\pipe\\hexlume-bench\\library";
const char kRawBase[] = "/hexlume-bench/raw";

}  // namespace

Responder::~Responder() {
    {
        std::lock_guard<std::mutex> lock(socketsMutex);
        for (int fd : sockets) {
            wakeSocket(fd);
        }
    }
    for (std::thread* thread : {&names, &librarySession, &rawSession}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
    for (int& fd : sockets) {
        closeSocket(fd);
    }
}

int Responder::keep(int fd) {
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(socketsMutex);
        sockets.push_back(fd);
    }
    return fd;
}

bool Responder::start(const std::string& pipeFolder) {
    folder = pipeFolder;
    const std::string host = folder + kHostBase;
    const std::string library = folder + kLibraryBase;
    idListener = keep(listenAt(host + "_in"));
    answerListener = keep(listenAt(host + "_out"));
    libraryListeners[0] = keep(listenAt(library + "_out"));
    libraryListeners[1] = keep(listenAt(library + "_in"));
    libraryListeners[2] = keep(listenAt(library + "_callback"));
    rawListeners[0] = keep(listenAt(rawReplyPath()));
    rawListeners[1] = keep(listenAt(rawRequestPath()));
    for (int fd : {idListener, answerListener, libraryListeners[0], libraryListeners[1],
                   libraryListeners[2], rawListeners[0], rawListeners[1]}) {
        if (fd < 0) {
            return false;
        }
    }
    setReply(std::string("{\"errorCode\":0}", 16));
    names = std::thread(&Responder::serveNames, this);
    librarySession = std::thread(&Responder::serveClient, this, libraryListeners[0],
                                 libraryListeners[1], libraryListeners[2], true);
    rawSession =
        std::thread(&Responder::serveClient, this, rawListeners[0], rawListeners[1], -1, false);
    return true;
}

std::string Responder::rawRequestPath() const {
    return folder + kRawBase + "_in";
}

std::string Responder::rawReplyPath() const {
    return folder + kRawBase + "_out";
}

void Responder::setCpu(int cpu) {
    pinThread(librarySession.native_handle(), cpu);
    pinThread(rawSession.native_handle(), cpu);
}

void Responder::setReply(const std::string& payload) {
    replyFrames.push_back(std::make_unique<Frame>(frameOf(payload)));
    reply.store(replyFrames.back().get());
}

void Responder::captureNextLibraryFrame() {
    std::lock_guard<std::mutex> lock(captureMutex);
    captured.clear();
    capturedReady = false;
    capturing.store(true);
}

Frame Responder::takeCaptured() {
    std::unique_lock<std::mutex> lock(captureMutex);
    capturedCondition.wait_for(lock, std::chrono::seconds(5), [this] { return capturedReady; });
    capturing.store(false);
    return capturedReady ? captured : Frame();
}

// Every client id gets the library's pipe name; a reconnecting library asks
// again.
void Responder::serveNames() {
    const Frame answer = frameOf(std::string(kLibraryPipeName, sizeof kLibraryPipeName));
    Frame id(256);
    for (;;) {
        int in = keep(acceptOne(idListener));
        if (in < 0) {
            return;
        }
        const bool heard = readFrame(in, id) >= 0;
        int out = heard ? keep(acceptOne(answerListener)) : -1;
        if (heard && out < 0) {
            return;
        }
        if (out >= 0) {
            writeAll(out, answer.data(), answer.size());
        }
    }
}

void Responder::serveClient(int repliesListener, int requestsListener, int callbacksListener,
                            bool library) {
    const int replies = keep(acceptOne(repliesListener));
    const int requests = replies >= 0 ? keep(acceptOne(requestsListener)) : -1;
    // The notification pipe is held open and silent: the benchmarks send no
    // notifications.
    if (requests < 0 || (callbacksListener >= 0 && keep(acceptOne(callbacksListener)) < 0)) {
        return;
    }
    answerFrames(requests, replies, library);
}

void Responder::answerFrames(int requests, int replies, bool library) {
    Frame payload(1 << 20);
    for (;;) {
        const long length = readFrame(requests, payload);
        if (length < 0) {
            return;
        }
        if (capturing.load(std::memory_order_relaxed) && library) {
            std::lock_guard<std::mutex> lock(captureMutex);
            if (capturing.load() && !capturedReady) {
                captured = frameOf(std::string(payload.begin(), payload.begin() + length));
                capturedReady = true;
                capturedCondition.notify_all();
            }
        }
        if (library) {
            libraryCount.fetch_add(1, std::memory_order_relaxed);
        }
        const Frame& frame = *reply.load(std::memory_order_acquire);
        if (!writeAll(replies, frame.data(), frame.size())) {
            return;
        }
    }
}

}  // namespace sdk::bench
