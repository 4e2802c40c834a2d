// What the POSIX backend's client side (pipe_os.cpp) and its server side
// (server/linux/pipe_listener.cpp) share: one pipe end's descriptors and the
// helpers both use. Internal to the backend.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "transport/deadline.h"
#include "transport/pipe_os.h"

namespace sdk {

struct PipeEnd::Os {
    int fd = -1;
    int cancelFd = -1;
    // A receive blocked in the kernel (readSome) wakes only through its
    // socket: cancel shuts the socket's reading side down, so the descriptor
    // must not be closed, and its number reused, under it. fd changes and
    // that shutdown hold this lock.
    std::mutex fdMutex;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> receivesBlocking{false};
    std::int32_t receiveTimeoutMs = 0;  // what SO_RCVTIMEO holds; 0: none
};

namespace posix {

std::int32_t codeFromErrno(int err);
void closeFd(int& fd);
// Enters an open descriptor of a pipe end in the table the child of a fork
// closes (see closePipeEndsInForkChild).
void trackFd(int fd);
bool isTrustedOwner(uid_t uid);
bool isCancelled(int cancelFd);
// Waits until `fd` is ready for `events`, the cancel descriptor is raised
// (997) or the deadline passes (997).
std::int32_t waitReady(int fd, short events, int cancelFd, const Deadline& deadline);
// ROOT, read once per process.
const std::string& pipeRoot();
// The socket address of a pipe name, with ROOT and the path below it when
// asked. Results: 0, 123 (no place below ROOT), 206 (too long).
std::int32_t socketAddress(const std::wstring& name, sockaddr_un& address, std::string* root,
                           std::string* relative);

}  // namespace posix
}  // namespace sdk
