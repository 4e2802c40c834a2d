/*
 * Wraps the socket calls so that callers see whole messages and one failure value. listenAt and
 * acceptOne make the serving side and connectTo the other. Once connected, readAll and writeAll
 * hide short transfers and interrupted calls, and readFrame builds on readAll to take in one
 * length-prefixed message. To stop a thread blocked on a descriptor, call wakeSocket, join the
 * thread, then call closeSocket.
 */
#include "bench/plain_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sdk::bench {

namespace {

bool addressOf(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero, so a path as long as sun_path is refused: with the
    // 108 bytes of Linux, 107 characters fit.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool makeFoldersOf(const std::string& path) {
    // The search starts at 1 to skip the root's slash. "/tmp/a/sock" makes "/tmp" and "/tmp/a",
    // and leaves the last part for bind to create.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

}  // namespace

Frame frameOf(const std::string& payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    Frame frame(4 + payload.size());
    // The lowest byte goes first: a payload of 300 bytes gives 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    std::memcpy(frame.data() + 4, payload.data(), payload.size());
    return frame;
}

int listenAt(const std::string& path) {
    sockaddr_un address;
    if (!addressOf(path, address) || !makeFoldersOf(path)) {
        return -1;
    }
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // bind fails on a path that already exists, which is why the unlink comes before it.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        // closeSocket also sets fd to -1, so the return below reports the failure.
        closeSocket(fd);
    }
    return fd;
}

int acceptOne(int listener) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

int connectTo(const std::string& path) {
    sockaddr_un address;
    if (!addressOf(path, address)) {
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        closeSocket(fd);
    }
    return fd;
}

bool readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t count = ::read(fd, bytes, size);
        // A count of 0 is the end of the stream and sets no errno, so errno is looked at for
        // negative counts alone. Bytes read before a failure stay in the buffer.
        if (count <= 0) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t count = ::write(fd, bytes, size);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

long readFrame(int fd, Frame& payload) {
    std::uint8_t field[4];
    if (!readAll(fd, field, sizeof field)) {
        return -1;
    }
    // Each byte is widened to unsigned before its shift, so a top byte of 128 or more does not
    // overflow a signed int.
    const std::uint32_t length = std::uint32_t{field[0]} | std::uint32_t{field[1]} << 8 |
                                 std::uint32_t{field[2]} << 16 | std::uint32_t{field[3]} << 24;
    if (length > payload.size()) {
        payload.resize(length);
    }
    // An empty payload returns 0, not -1. The buffer can be longer than the frame, so callers must
    // go by the returned length.
    return readAll(fd, payload.data(), length) ? static_cast<long>(length) : -1;
}

void closeSocket(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        // Clearing the caller's variable makes a second call harmless, where a repeated close
        // could hit a reused descriptor number.
        fd = -1;
    }
}

void wakeSocket(int fd) {
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace sdk::bench
