// POSIX server side of the pipe boundary, for hosts (the simulator, tests):
// a listening socket at the path a pipe name maps to. Not in the shipped
// library.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "transport/deadline.h"
#include "transport/linux/pipe_posix.h"
#include "transport/pipe_os.h"
#include "transport/result_codes.h"

namespace sdk {

using namespace posix;

namespace {

// Makes each folder above the last part of the path, those leading to the root included. With root
// "/r/p" and relative "a/s" it makes /r, /r/p and /r/p/a and leaves s, the socket file, to bind.
// An entry that already exists counts as success whatever it is, so folderProblem has to judge it
// afterwards.
bool makeFolders(const std::string& root, const std::string& relative) {
    const std::string full = root + "/" + relative;
    for (std::size_t slash = full.find('/', 1); slash != std::string::npos;
         slash = full.find('/', slash + 1)) {
        const std::string folder = full.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) == 0) {
            ::chmod(folder.c_str(), 0700);  // a umask may have cleared owner bits
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// The first of ROOT and the folders of `relative` that could let another
// user in, with the reason; "" when none.
std::string folderProblem(const std::string& root, const std::string& relative) {
    // With root "/r" and relative "a/s" the loop checks /r, then /r/a, and ends because no slash
    // is left; s itself is not examined.
    std::string folder = root;
    std::size_t from = 0;
    for (;;) {
        struct stat info;
        // lstat reports a symbolic link as the link itself, so a linked folder fails the next test
        // instead of being followed.
        if (::lstat(folder.c_str(), &info) != 0) {
            return folder + ": " + std::strerror(errno);
        }
        if (!S_ISDIR(info.st_mode)) {
            return folder + " is not a folder";
        }
        if (info.st_uid != ::geteuid()) {
            return folder + " belongs to uid " + std::to_string(info.st_uid) + ", not to uid " +
                   std::to_string(::geteuid());
        }
        // Only write bits matter here: mode 0755 passes, 0775 is refused.
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            return folder + " is writable by group or others (mode " + mode + ")";
        }
        const std::size_t slash = relative.find('/', from);
        if (slash == std::string::npos) {
            return {};
        }
        folder = root + "/" + relative.substr(0, slash);
        from = slash + 1;
    }
}

}  // namespace

// Not a pure check: it creates missing folders, as create() does. An empty result means the
// folders passed; create() reports the same failures only as null.
std::string pipeFolderProblem(const std::wstring& name) {
    sockaddr_un address;
    std::string root;
    std::string relative;
    const std::int32_t code = socketAddress(name, address, &root, &relative);
    if (code == kErrorFilenameTooLong) {
        return "the socket path for this pipe would be longer than the " +
               std::to_string(sizeof address.sun_path - 1) + " bytes the OS allows";
    }
    if (code != kResultSuccess) {
        return "the pipe name has no place below " + pipeRoot();
    }
    if (!makeFolders(root, relative)) {
        return "cannot create the folders of " + std::string(address.sun_path) + ": " +
               std::strerror(errno);
    }
    return folderProblem(root, relative);
}

// --- PipeListener --------------------------------------------------------------

struct PipeListener::Os {
    int fd = -1;
    int cancelFd = -1;
    // Stays empty until bind has succeeded, so the destructor never unlinks a file this listener
    // did not make.
    std::string path;
    // Device and inode together identify the socket file, as inode numbers repeat across file
    // systems.
    dev_t device = 0;
    ino_t inode = 0;
};

PipeListener::PipeListener() : os(new Os) {}

// Returns null on every failure. The folders are checked before anything in them is unlinked or
// bound.
std::unique_ptr<PipeListener> PipeListener::create(const std::wstring& name, PipeAccess,
                                                   int maxPending) {
    sockaddr_un address;
    std::string root;
    std::string relative;
    if (socketAddress(name, address, &root, &relative) != kResultSuccess ||
        !makeFolders(root, relative) || !folderProblem(root, relative).empty()) {
        return nullptr;
    }
    struct stat file;
    if (::lstat(address.sun_path, &file) == 0) {
        // Only a socket is stale debris of an earlier server; anything else
        // is not ours to delete.
        if (!S_ISSOCK(file.st_mode) || ::unlink(address.sun_path) != 0) {
            return nullptr;
        }
    }
    // From here on an early return destroys the listener, which closes whatever descriptors were
    // opened.
    std::unique_ptr<PipeListener> listener(new PipeListener);
    Os& os = *listener->os;
    os.cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Non-blocking, so accept4 returns at once on an empty queue and the waiting is left to
    // waitReady, which heeds the deadline and cancellation.
    os.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (os.cancelFd < 0 || os.fd < 0 ||
        ::bind(os.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return nullptr;
    }
    os.path = address.sun_path;
    // Linux lets backlog + 1 clients wait, so the backlog is one less.
    const int backlog = maxPending > 0 ? maxPending - 1 : SOMAXCONN;
    // A maxPending of 4 gives a backlog of 3; zero or less gives SOMAXCONN. On failure the file is
    // unlinked here, because the destructor could not match it while device and inode are still
    // unset.
    if (::stat(address.sun_path, &file) != 0 || ::listen(os.fd, backlog) != 0) {
        ::unlink(address.sun_path);
        return nullptr;
    }
    os.device = file.st_dev;
    os.inode = file.st_ino;
    return listener;
}

PipeListener::~PipeListener() {
    closeFd(os->fd);
    closeFd(os->cancelFd);
    struct stat file;
    // A later server may have replaced the file; its socket is not ours.
    if (!os->path.empty() && ::stat(os->path.c_str(), &file) == 0 && file.st_dev == os->device &&
        file.st_ino == os->inode) {
        ::unlink(os->path.c_str());
    }
}

// Takes one client of the same user into an end that must still be closed; on failure the end is
// left untouched.
std::int32_t PipeListener::accept(PipeEnd& end, std::int32_t timeoutMs,
                                  std::uint32_t* peerProcessId) {
    // Cleared first, so every failure reports process id 0.
    if (peerProcessId) {
        *peerProcessId = 0;
    }
    if (!end.isUsable() || end.isOpen()) {
        return kErrorInvalidHandle;
    }
    // One deadline covers the whole call, so refused or aborted clients do not restart the
    // time-out.
    const Deadline deadline(timeoutMs);
    for (;;) {
        // Tested before each accept, so a cancel wins over a client already waiting. The caller
        // gets the same code as for a time-out.
        if (isCancelled(os->cancelFd)) {
            return kErrorIoPending;
        }
        // On Linux the accepted socket does not inherit these flags from the listener, so they are
        // asked for again.
        const int fd = ::accept4(os->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            ucred peer{};
            socklen_t peerSize = sizeof peer;
            // Another user's client is hung up on unanswered, as if it had
            // never reached the pipe.
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 ||
                peer.uid != ::geteuid()) {
                ::close(fd);
                continue;
            }
            if (peerProcessId) {
                *peerProcessId = static_cast<std::uint32_t>(peer.pid);
            }
            {
                std::lock_guard<std::mutex> lock(end.os->fdMutex);
                end.os->fd = fd;
                end.os->receiveTimeoutMs = 0;
            }
            trackFd(fd);
            return kResultSuccess;
        }
        // A signal, or a client that gave up while queued, says nothing about the listener, so the
        // next one is tried.
        if (errno == EINTR || errno == ECONNABORTED) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return codeFromErrno(errno);
        }
        // Readiness is only a hint, as the client may be gone by then; success therefore loops
        // back to accept4.
        const std::int32_t code = waitReady(os->fd, POLLIN, os->cancelFd, deadline);
        if (code != kResultSuccess) {
            return code;
        }
    }
}

// Adds one to the event counter, which makes cancelFd readable and wakes an accept waiting in
// another thread. The write can be ignored when the counter is full, since it is then readable
// already.
void PipeListener::cancel() {
    if (os->cancelFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(os->cancelFd, &one, sizeof one);
    }
}

}  // namespace sdk
