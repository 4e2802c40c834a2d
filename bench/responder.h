// The host side of the round-trip benchmarks, in plain blocking system
// calls: it serves the host's well-known pipes (any client id gets the
// library's pipe name) and two clients' pipes, and answers every request
// frame with one prebuilt reply frame without looking at the request. Each
// client has a session thread of its own that reads the length field and the
// payload with blocking read(2) into a reused buffer and writes the reply in
// one write(2), so it costs the library and the raw client the same.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/plain_socket.h"

namespace sdk::bench {

class Responder {
  public:
    Responder() = default;
    ~Responder();  // wakes and joins every thread, closes every socket
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Serves the pipes as sockets below `folder` (the pipe folder the library
    // is told to use). False when a socket cannot be made.
    bool start(const std::string& folder);

    // The raw client's request and reply sockets.
    std::string rawRequestPath() const;
    std::string rawReplyPath() const;

    // Moves both session threads to `cpu`, or lets them run anywhere when it
    // is negative.
    void setCpu(int cpu);

    // The reply payload (JSON text and its zero byte) for every frame from
    // now on. Set it while no request travels.
    void setReply(const std::string& payload);

    std::uint64_t libraryRequests() const { return libraryCount.load(); }

    // Keeps a copy of the next frame the library sends; takeCaptured waits
    // for it (up to 5 s) and returns it, empty on time-out.
    void captureNextLibraryFrame();
    Frame takeCaptured();

  private:
    void serveNames();
    void serveClient(int repliesListener, int requestsListener, int callbacksListener,
                     bool library);
    void answerFrames(int requests, int replies, bool library);
    int keep(int fd);

    std::string folder;
    int idListener = -1, answerListener = -1;
    int libraryListeners[3] = {-1, -1, -1};  // replies, requests, notifications
    int rawListeners[2] = {-1, -1};          // replies, requests

    // Frames are never freed before the responder, so a session may keep
    // writing the one it loaded while the next is set.
    std::atomic<const Frame*> reply{nullptr};
    std::vector<std::unique_ptr<Frame>> replyFrames;

    std::atomic<std::uint64_t> libraryCount{0};
    std::atomic<bool> capturing{false};
    std::mutex captureMutex;
    std::condition_variable capturedCondition;
    Frame captured;
    bool capturedReady = false;

    std::mutex socketsMutex;
    std::vector<int> sockets;  // every socket made, to wake and close at the end
    std::thread names, librarySession, rawSession;
};

}  // namespace sdk::bench
