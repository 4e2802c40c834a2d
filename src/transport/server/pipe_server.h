// The server end of pipes, for hosts: the host simulator and the tests. Not
// part of the library's exports.
//
// A PipeServer serves one pipe name to any number of clients, one after
// another or at once; each accepted client gets its own ServerStream, which
// outlives the server that accepted it. To stop a server, cancel() it, let
// the thread in accept() return, then destroy it; listening again on the same
// name afterwards is fine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "transport/pipe_stream.h"

namespace sdk {

enum class PipeDirection { ServerReads, ServerWrites };

// One accepted client. Frames as the client streams do, so BinaryReader and
// BinaryWriter work on it. Unlike the client streams it may be closed from
// any thread while another one reads or writes on it: close() cancels the
// stream, waits for that transfer to return, then closes the pipe, and the
// client sees the pipe closed.
class ServerStream : public PipeStreamBase, public IStream {
  public:
    explicit ServerStream(PipeDirection serving) : direction(serving) {}
    ~ServerStream() override;

    void close() override;
    bool prepareRead(std::int32_t) override;
    bool prepareWrite(std::int32_t) override;
    std::int32_t read(Buffer& buffer, std::int32_t timeoutMs) override;
    std::int32_t write(const Buffer& data, std::int32_t timeoutMs) override;
    std::int32_t readFrame(FrameBuffer& frame, std::int32_t timeoutMs) override;
    std::int32_t writeFrame(const FrameBuffer& frame, std::int32_t timeoutMs) override;
    void cancel() override { PipeStreamBase::cancel(); }
    bool isBroken() override { return brokenFlag(); }
    void flush() override;

    // Unframed bytes in the stream's direction, for fault injection (a bare
    // length field, a frame cut short) and for checking exact wire bytes.
    // Results as for read and write.
    std::int32_t writeRaw(const void* data, std::size_t size, std::int32_t timeoutMs);
    std::int32_t readRaw(void* data, std::size_t size, std::int32_t timeoutMs);

  private:
    friend class PipeServer;
    PipeDirection direction;
    std::mutex ioMutex;  // one transfer at a time, and close waits for it
};

class PipeServer {
  public:
    // Platform default for `maxPending`: POSIX SOMAXCONN, Windows 4 instances.
    static constexpr int kDefaultPending = 0;

    // Serves `pipeName` from now on; null on failure. Up to `maxPending`
    // clients may connect before accept() takes them; after that new clients
    // find the pipe busy (and wait, up to their busy wait).
    static std::unique_ptr<PipeServer> listen(const std::wstring& pipeName, PipeDirection direction,
                                              int maxPending = kDefaultPending);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // The next client, or null on time-out (`timeoutMs` 0 or less: no limit),
    // cancel or failure. `peerProcessId` receives the client's process id;
    // `result`, when given, the listener's code (997: time-out or cancel), so
    // a host can back off from a failing OS instead of retrying at once.
    // One thread at a time.
    std::shared_ptr<ServerStream> accept(std::int32_t timeoutMs,
                                         std::uint32_t* peerProcessId = nullptr,
                                         std::int32_t* result = nullptr);

    // Ends a pending accept at once and every later one. Any thread.
    void cancel();

  private:
    PipeServer(std::unique_ptr<PipeListener> served, PipeDirection serving)
        : listener(std::move(served)), direction(serving) {}

    std::unique_ptr<PipeListener> listener;
    PipeDirection direction;
};

}  // namespace sdk
