// POSIX backend of the pipe boundary: a pipe name is a Unix domain stream
// socket below ROOT, one connection per opened pipe end.
//   \\.\pipe\A\B  ->  ROOT/A/B
//   ROOT = $HEXLUME_PIPE_DIR, else $XDG_RUNTIME_DIR/hexlume, else /tmp/hexlume-<uid>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "transport/deadline.h"
#include "transport/linux/pipe_posix.h"
#include "transport/pipe_os.h"
#include "transport/result_codes.h"

namespace sdk {
namespace posix {

std::int32_t codeFromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ECONNREFUSED:
            return kErrorFileNotFound;
        case EPIPE:
        case ECONNRESET:
            return kErrorBrokenPipe;
        case ENOTCONN:
            return kErrorPipeNotConnected;
        case EACCES:
        case EPERM:
            return kErrorAccessDenied;
        case EBADF:
            return kErrorInvalidHandle;
        case ENOMEM:
        case ENOBUFS:
            return kErrorNotEnoughMemory;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case ENAMETOOLONG:
            return kErrorFilenameTooLong;
        default:
            return kErrorGenFailure;
    }
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The descriptors of every open pipe end, so that the child of a fork can
// close its copies without touching anything else: plain words, written
// without locks, since the child has only the forking thread. A slot holds
// the descriptor plus one (0: free). A descriptor is entered after it opens
// and leaves before it closes, so no slot names a closed one; when the
// table is full an end simply goes unlisted.
constexpr int kTrackedSlots = 4096;
std::atomic<int> trackedFds[kTrackedSlots];

void trackFd(int fd) {
    if (fd < 0) {
        return;
    }
    for (auto& slot : trackedFds) {
        int empty = 0;
        if (slot.load(std::memory_order_relaxed) == 0 &&
            slot.compare_exchange_strong(empty, fd + 1)) {
            return;
        }
    }
}

void closeTrackedFd(int& fd) {
    if (fd < 0) {
        return;
    }
    for (auto& slot : trackedFds) {
        int expected = fd + 1;
        if (slot.load(std::memory_order_relaxed) == expected &&
            slot.compare_exchange_strong(expected, 0)) {
            break;
        }
    }
    closeFd(fd);
}

bool isTrustedOwner(uid_t uid) {
    return uid == ::geteuid() || uid == 0;
}

bool isCancelled(int cancelFd) {
    pollfd probe{cancelFd, POLLIN, 0};
    return ::poll(&probe, 1, 0) > 0;
}

// Waits until `fd` is ready for `events` (or has an error for the transfer to
// report), the cancel signal is raised, or the deadline passes.
std::int32_t waitReady(int fd, short events, int cancelFd, const Deadline& deadline) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, deadline.remainingMs());
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return codeFromErrno(errno);
        }
        // Bytes that are already there win over a cancel, as on Windows.
        if (fds[0].revents != 0) {
            return kResultSuccess;
        }
        if (fds[1].revents != 0) {
            return kErrorIoPending;
        }
        if (deadline.expired()) {
            return kErrorIoPending;
        }
    }
}

// After a non-blocking transfer that moved nothing: kResultSuccess to try
// again (interrupted, or ready after a wait), else the code to return. The
// clock starts at the first wait: the attempts before it never block.
std::int32_t afterNothingMoved(int err, int fd, short events, int cancelFd, std::int32_t timeoutMs,
                               std::optional<Deadline>& deadline) {
    if (err == EINTR) {
        return kResultSuccess;
    }
    if (err != EAGAIN && err != EWOULDBLOCK) {
        return codeFromErrno(err);
    }
    if (!deadline) {
        deadline.emplace(timeoutMs);
    }
    return waitReady(fd, events, cancelFd, *deadline);
}

std::string rootFromEnvironment() {
    const char* dir = std::getenv("HEXLUME_PIPE_DIR");
    if (dir && *dir) {
        return dir;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        return std::string(runtime) + "/hexlume";
    }
    return "/tmp/hexlume-" + std::to_string(::geteuid());
}

// Read once, when the first pipe is opened or served: getenv would race with
// an application's setenv on another thread, and the pipes of one process
// live below one root.
const std::string& pipeRoot() {
    static const std::string root = rootFromEnvironment();
    return root;
}

bool isValidSegment(const std::string& segment) {
    return !segment.empty() && segment != "." && segment != "..";
}

// The socket path below ROOT for a pipe name, or "" when the name has no place
// there: only printable ASCII, no '/', and no empty, "." or ".." segment, so
// that no name reaches outside ROOT.
std::string relativeSocketPath(const std::wstring& name) {
    static const std::wstring prefix = L"\\\\.\\pipe\\";
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return {};
    }
    std::string path;
    std::string segment;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const wchar_t c = name[i];
        if (c == L'\\') {
            if (!isValidSegment(segment)) {
                return {};
            }
            path += segment;
            path += '/';
            segment.clear();
        } else if (c < 0x20 || c > 0x7e || c == L'/') {
            return {};
        } else {
            segment += static_cast<char>(c);
        }
    }
    if (!isValidSegment(segment)) {
        return {};
    }
    return path + segment;
}

// Fills `address` with ROOT/relative for `name`; 0, 123 or 206.
std::int32_t socketAddress(const std::wstring& name, sockaddr_un& address, std::string* root,
                           std::string* relative) {
    std::string below = relativeSocketPath(name);
    if (below.empty()) {
        return kErrorInvalidName;
    }
    std::string top = pipeRoot();
    const std::string path = top + "/" + below;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return kErrorFilenameTooLong;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (root) {
        *root = std::move(top);
    }
    if (relative) {
        *relative = std::move(below);
    }
    return kResultSuccess;
}

// Creates ROOT (with its missing parents) and the folders of `relative`
// below it, each new one with mode 0700.
}  // namespace posix

using namespace posix;

// --- PipeEnd -----------------------------------------------------------------

PipeEnd::PipeEnd() : os(new Os) {
    os->cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    trackFd(os->cancelFd);
}

PipeEnd::~PipeEnd() {
    closeTrackedFd(os->fd);
    closeTrackedFd(os->cancelFd);
}

bool PipeEnd::isUsable() const {
    return os->cancelFd >= 0;
}

bool PipeEnd::isOpen() const {
    return os->fd >= 0;
}

std::int32_t PipeEnd::openClient(const std::wstring& name, PipeAccess, std::int32_t busyWaitMs) {
    if (!isUsable() || isOpen()) {
        return kErrorInvalidHandle;
    }
    sockaddr_un address;
    const std::int32_t nameCode = socketAddress(name, address, nullptr, nullptr);
    if (nameCode != kResultSuccess) {
        return nameCode;
    }
    struct stat file;
    if (::lstat(address.sun_path, &file) != 0) {
        return codeFromErrno(errno);
    }
    // A socket someone else planted is treated as no pipe at all.
    if (!S_ISSOCK(file.st_mode) || !isTrustedOwner(file.st_uid)) {
        return kErrorFileNotFound;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return codeFromErrno(errno);
    }
    // A full listen backlog is the busy pipe: a blocking connect with a send
    // time-out waits for a free slot up to the busy wait and retries by itself.
    const Deadline busy(busyWaitMs);
    for (;;) {
        if (busyWaitMs > 0) {
            const int leftMs = busy.remainingMs();
            timeval wait{leftMs / 1000, (leftMs % 1000) * 1000};
            if (leftMs == 0) {
                wait.tv_usec = 1;  // zero would mean no limit
            }
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        } else {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            break;
        }
        const int err = errno;
        if (err == EINTR && busyWaitMs > 0 && !busy.expired()) {
            continue;
        }
        closeFd(fd);
        return err == EAGAIN || err == EINTR ? kErrorPipeBusy : codeFromErrno(err);
    }
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 ||
        !isTrustedOwner(peer.uid)) {
        closeFd(fd);
        return kErrorFileNotFound;
    }
    // Blocking: every transfer but readSome's receive says MSG_DONTWAIT.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    {
        std::lock_guard<std::mutex> lock(os->fdMutex);
        os->fd = fd;
        os->receiveTimeoutMs = 0;  // a new socket has none
    }
    trackFd(fd);
    return kResultSuccess;
}

namespace {

// At least `minSize` bytes, at most `maxSize`. A receive comes before any
// wait: on one core the peer mostly runs, and answers, the moment a request
// leaves, so the bytes are there.
std::int32_t receiveBetween(int fd, int cancelFd, char* bytes, std::size_t minSize,
                            std::size_t maxSize, std::int32_t timeoutMs, std::size_t& moved) {
    moved = 0;
    if (fd < 0) {
        return kErrorInvalidHandle;
    }
    std::optional<Deadline> deadline;
    while (moved < minSize) {
        const ssize_t count = ::recv(fd, bytes + moved, maxSize - moved, MSG_DONTWAIT);
        if (count > 0) {
            moved += static_cast<std::size_t>(count);
            continue;
        }
        if (count == 0) {
            return kErrorBrokenPipe;
        }
        const std::int32_t code =
            afterNothingMoved(errno, fd, POLLIN, cancelFd, timeoutMs, deadline);
        if (code != kResultSuccess) {
            return code;
        }
    }
    return kResultSuccess;
}

// The end of stream that a cancel's shutdown leaves is the cancel's 997,
// not a peer that closed.
std::int32_t afterOwnShutdown(const std::atomic<bool>& cancelled,
                              const std::atomic<bool>& receivesBlocking, std::int32_t code) {
    return code == kErrorBrokenPipe && cancelled.load() && receivesBlocking.load() ? kErrorIoPending
                                                                                   : code;
}

}  // namespace

std::int32_t PipeEnd::readExact(void* data, std::size_t size, std::int32_t timeoutMs,
                                std::size_t& moved) {
    return afterOwnShutdown(os->cancelled, os->receivesBlocking,
                            receiveBetween(os->fd, os->cancelFd, static_cast<char*>(data), size,
                                           size, timeoutMs, moved));
}

// A blocking receive with the time-out on the socket: one system call
// whether or not the bytes are there yet, where a receive that finds none
// and a poll take two more. cancel() wakes it by shutting the reading side
// down (see Os).
std::int32_t PipeEnd::readSome(void* data, std::size_t minSize, std::size_t maxSize,
                               std::int32_t timeoutMs, std::size_t& moved) {
    moved = 0;
    if (!isOpen()) {
        return kErrorInvalidHandle;
    }
    // Stored once, before the first blocking receive; later calls find it
    // set, which keeps the pairing with cancel's store (below).
    if (!os->receivesBlocking.load(std::memory_order_relaxed)) {
        os->receivesBlocking.store(true);
    }
    auto* bytes = static_cast<char*>(data);
    const Deadline deadline(timeoutMs);
    bool first = true;
    while (moved < minSize) {
        // Seen together with cancel's store, so that one of the two acts:
        // either this takes the polling way or cancel shuts the socket down.
        if (os->cancelled.load()) {
            std::size_t rest = 0;
            const std::int32_t code =
                receiveBetween(os->fd, os->cancelFd, bytes + moved, minSize - moved,
                               maxSize - moved, deadline.remainingMs(), rest);
            moved += rest;
            return afterOwnShutdown(os->cancelled, os->receivesBlocking, code);
        }
        // The deadline has only just started on the first pass.
        const std::int32_t leftMs = timeoutMs <= 0 ? 0
                                    : first        ? timeoutMs
                                                   : std::max(1, deadline.remainingMs());
        first = false;
        if (leftMs != os->receiveTimeoutMs) {
            const timeval wait{leftMs / 1000, (leftMs % 1000) * 1000};
            if (::setsockopt(os->fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
                return codeFromErrno(errno);
            }
            os->receiveTimeoutMs = leftMs;
        }
        const ssize_t count = ::recv(os->fd, bytes + moved, maxSize - moved, 0);
        if (count > 0) {
            moved += static_cast<std::size_t>(count);
            continue;
        }
        if (count == 0) {
            return os->cancelled.load() ? kErrorIoPending : kErrorBrokenPipe;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return codeFromErrno(errno);
        }
        if (deadline.expired()) {
            return kErrorIoPending;
        }
        // A socket left non-blocking (a server end) says EAGAIN at once.
        const std::int32_t code = waitReady(os->fd, POLLIN, os->cancelFd, deadline);
        if (code != kResultSuccess) {
            return code;
        }
    }
    return kResultSuccess;
}

std::int32_t PipeEnd::writeExact(const void* data, std::size_t size, std::int32_t timeoutMs,
                                 std::size_t& moved) {
    moved = 0;
    if (!isOpen()) {
        return kErrorInvalidHandle;
    }
    std::optional<Deadline> deadline;
    const auto* bytes = static_cast<const char*>(data);
    while (moved < size) {
        // MSG_NOSIGNAL: a gone peer is error 109, never a SIGPIPE that would
        // kill the application.
        const ssize_t count =
            ::send(os->fd, bytes + moved, size - moved, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count >= 0) {
            moved += static_cast<std::size_t>(count);
            continue;
        }
        const std::int32_t code =
            afterNothingMoved(errno, os->fd, POLLOUT, os->cancelFd, timeoutMs, deadline);
        if (code != kResultSuccess) {
            return code;
        }
    }
    return kResultSuccess;
}

bool PipeEnd::hasBytesWaiting() {
    if (!isOpen()) {
        return false;
    }
    // Cheaper than a receive that peeks: no cancellation point, no message.
    int waiting = 0;
    return ::ioctl(os->fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool writesFrameInOneRequest() {
    return true;
}

void PipeEnd::cancel() {
    os->cancelled.store(true);
    if (os->cancelFd >= 0) {
        const std::uint64_t one = 1;
        // The counter is never read, so the descriptor stays readable for good.
        [[maybe_unused]] ssize_t ignored = ::write(os->cancelFd, &one, sizeof one);
    }
    // Only an end that receives blocking needs its socket shut: the peer
    // then can no longer write to it, which the other ends must not show.
    if (os->receivesBlocking.load()) {
        std::lock_guard<std::mutex> lock(os->fdMutex);
        if (os->fd >= 0) {
            ::shutdown(os->fd, SHUT_RD);
        }
    }
}

void PipeEnd::flush() {}

void PipeEnd::close() {
    std::lock_guard<std::mutex> lock(os->fdMutex);
    closeTrackedFd(os->fd);
}

void closePipeEndsInForkChild() {
    for (auto& slot : trackedFds) {
        const int entry = slot.exchange(0);
        if (entry > 0) {
            ::close(entry - 1);
        }
    }
}

}  // namespace sdk
