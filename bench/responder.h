// The host side of the round-trip benchmarks: serves the well-known pipes
// and client pipes, and answers every request frame with one fixed reply
// frame without looking at the request. Each client gets a thread of its
// own that reads with a reused buffer and writes a prebuilt frame, so the
// responder costs the library and the raw client the same.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/server/pipe_server.h"

namespace sdk::bench {

// A whole frame as it travels: the 4-byte little-endian length, then the
// payload.
Buffer frameOf(const std::string& payload);

class Responder {
  public:
    Responder() = default;
    ~Responder();  // stops serving and joins every thread
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Serves the host's well-known pipes (answering any client id with
    // `libraryPipeName`), that name's three pipes, and `rawPipeName`'s three
    // pipes. Every thread that answers requests runs on `cpu`. False when a
    // pipe cannot be served.
    bool start(const std::wstring& libraryPipeName, const std::wstring& rawPipeName, int cpu);

    // Moves the threads that answer requests to `cpu`, or lets them run
    // anywhere when it is negative.
    void setCpu(int cpu);

    // The reply payload (JSON text and its zero byte) for every frame from
    // now on. Set it while no request travels.
    void setReply(const std::string& payload);

    // Frames received from the library's session and from the raw client's.
    std::uint64_t libraryRequests() const { return libraryCount.load(); }
    std::uint64_t rawRequests() const { return rawCount.load(); }

    // Keeps a copy of the next frame the library sends; takeCaptured waits
    // for it (up to 5 s) and returns it, empty on time-out.
    void captureNextLibraryFrame();
    Buffer takeCaptured();

  private:
    struct Pipes {
        std::unique_ptr<PipeServer> replies, requests, callbacks;
        bool listen(const std::wstring& name);
        void cancel();
    };
    void serveNames();
    void serveClient(Pipes& pipes, bool library);
    void answerFrames(ServerStream& requests, ServerStream& replies, bool library);
    void keep(const std::shared_ptr<ServerStream>& stream);

    std::wstring libraryName;
    int cpu = 0;
    std::unique_ptr<PipeServer> idServer, answerServer;
    Pipes libraryPipes, rawPipes;

    // Frames are never freed before the responder, so a session may keep
    // writing the one it loaded while the next is set.
    std::atomic<const Buffer*> reply{nullptr};
    std::vector<std::unique_ptr<Buffer>> replyFrames;

    std::atomic<std::uint64_t> libraryCount{0}, rawCount{0};
    std::atomic<bool> capturing{false};
    std::mutex captureMutex;
    Buffer captured;
    bool capturedReady = false;

    std::mutex streamsMutex;
    std::vector<std::shared_ptr<ServerStream>> streams;
    std::vector<std::thread> threads;  // names first, then the two sessions
};

}  // namespace sdk::bench
