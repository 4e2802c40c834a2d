// The OS boundary of the transport. Everything above this header is written
// once; below it each OS has one backend (linux/pipe_os.cpp, win/pipe_os.cpp),
// chosen by the build.
//
// Contract shared by both backends:
// - Every result is 0 or a Windows error code (result_codes.h), on every OS:
//     0    success
//     2    no such pipe, nobody serves it, or (POSIX) it belongs to another user
//     109  the peer closed or reset its end; a write to a gone peer never
//          raises a signal
//     123  the name has no place in the pipe namespace
//     206  (POSIX) the socket path would be too long
//     231  still busy after the busy wait
//     232, 233, 995  the pipe is closing, not connected, or the request aborted
//     997  the time-out ran out, or the wait was ended by cancel
//     6    the end is not open; other codes: a failure of the OS call itself
// - A time-out of 0 or less waits without limit; a positive one bounds each
//   readExact/writeExact call as a whole, however many partial transfers it
//   takes.
// - One thread at a time moves bytes on a PipeEnd. cancel() may come from any
//   thread at any time; openClient and close must not overlap a transfer.
//
// Callers: PipeStreamBase and its streams (pipe_stream.h) for client ends;
// PipeServer and ServerStream (pipe_server.h) for server ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sdk {

enum class PipeAccess { Read, Write };

class PipeListener;

// One end of a pipe together with a cancel signal that is never lowered.
class PipeEnd {
  public:
    PipeEnd();   // makes the cancel signal (and, on Windows, the I/O event)
    ~PipeEnd();  // closes the pipe and the signals
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;

    // False when the OS objects of the constructor could not be made; such an
    // end never opens.
    bool isUsable() const;
    bool isOpen() const;

    // Opens the client end of `name` for reading or writing. Only on a usable
    // end that is not open. Windows: CreateFileW with the exact rights of the
    // direction, overlapped, identification-only impersonation. POSIX: connects
    // to the socket that the name maps to, only when the socket file and the
    // listening peer belong to this user or to root. A busy pipe is waited for
    // up to `busyWaitMs` (0 or less: not waited for) and tried again; every
    // other failure returns at once. Results: 0, 2, 123, 206, 231, others.
    std::int32_t openClient(const std::wstring& name, PipeAccess access, std::int32_t busyWaitMs);

    // Move exactly `size` bytes, continuing partial transfers until done or
    // failed. `moved` is set to the bytes that did move (also on failure).
    // A size of 0 succeeds at once without a request. Results: 0, 6, 109,
    // 232, 233, 995, 997, others.
    std::int32_t readExact(void* data, std::size_t size, std::int32_t timeoutMs,
                           std::size_t& moved);
    std::int32_t writeExact(const void* data, std::size_t size, std::int32_t timeoutMs,
                            std::size_t& moved);
    // Moves at least `minSize` and at most `maxSize` bytes (minSize > 0,
    // maxSize >= minSize): for a reader that expects bytes to come and takes
    // whatever has come by then in as few requests as it can. Windows: moves
    // exactly `minSize` (a message-mode peer's frame must be read in its
    // parts). POSIX: takes up to `maxSize` in each receive.
    // Results as readExact.
    std::int32_t readSome(void* data, std::size_t minSize, std::size_t maxSize,
                          std::int32_t timeoutMs, std::size_t& moved);

    // Whether bytes wait to be read, without taking any or waiting. False
    // when none wait, the end is not open or the peer has closed it.
    // Windows: PeekNamedPipe. POSIX: FIONREAD.
    bool hasBytesWaiting();

    // Raises the cancel signal: a pending wait ends at once with 997 and so does
    // every later one, while bytes already in the pipe can still be read.
    void cancel();
    // Windows: FlushFileBuffers (blocks until the peer has read everything).
    // POSIX: nothing, the socket has no write-behind.
    void flush();
    // Closes the pipe; the cancel signal stays as it is. No-op when not open.
    void close();

  private:
    friend class PipeListener;
    struct Os;
    std::unique_ptr<Os> os;
};

// Whether a frame's length field and payload leave in one write request.
// Windows: no, one request each. A host whose pipes are in message mode reads
// the 4-byte length field on its own, and that read fails (ERROR_MORE_DATA)
// when the whole frame came as one message. POSIX: yes; the sockets are the
// library's own mapping, and one transfer saves a system call and a wake-up
// of the peer per frame.
bool writesFrameInOneRequest();

// In the child of a fork: closes the child's copies of the descriptors of
// every PipeEnd open at the fork, and touches nothing else (no cancel signal,
// no shutdown), so the parent's ends carry on. The PipeEnd objects inherited
// by the child must not be used afterwards. Windows: nothing.
void closePipeEndsInForkChild();

// Why a listener for `name` would be refused its folder, in one line, or ""
// when nothing stands in the way. POSIX: ROOT and every folder below it on
// the way to the socket must be a real folder of this user that neither
// group nor others can write, or another user could reach or rename the
// sockets. Windows: always "".
std::string pipeFolderProblem(const std::wstring& name);

// The server side of one pipe name, for hosts (the host simulator, tests).
// Windows: named-pipe instances made by CreateNamedPipeW, each connected with
// an overlapped ConnectNamedPipe. POSIX: a listening socket at the mapped
// path; ROOT and the folders below it are created with mode 0700, existing
// ones must pass pipeFolderProblem, a stale socket file is replaced, and only
// clients of this user's uid are accepted (others are closed unanswered).
class PipeListener {
  public:
    // Serves `name` in the server's direction `serverAccess`. Up to
    // `maxPending` clients can have connected before accept takes them;
    // further clients find the pipe busy. 0 or less picks the backend's
    // default (POSIX SOMAXCONN, Windows 4). Null on failure.
    static std::unique_ptr<PipeListener> create(const std::wstring& name, PipeAccess serverAccess,
                                                int maxPending);
    // Stops serving. Must not overlap accept. POSIX: removes the socket file
    // when it is still the one this listener made.
    ~PipeListener();
    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;

    // Waits up to `timeoutMs` for the next client and opens `end` (usable, not
    // open) as its server end; `peerProcessId`, when given, receives the
    // client's process id (0 if unknown). One thread at a time. Results: 0, 997
    // (time-out or cancelled), others.
    std::int32_t accept(PipeEnd& end, std::int32_t timeoutMs, std::uint32_t* peerProcessId);
    // Ends a pending accept at once and every later one. Any thread.
    void cancel();

  private:
    PipeListener();
    struct Os;
    std::unique_ptr<Os> os;
};

}  // namespace sdk
