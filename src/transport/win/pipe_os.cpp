// Windows backend of the pipe boundary: named pipes with overlapped I/O, each
// wait on the request's event and the never-reset cancel event together.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "transport/deadline.h"
#include "transport/pipe_os.h"
#include "transport/result_codes.h"

namespace sdk {

static_assert(ErrorFileNotFound == ERROR_FILE_NOT_FOUND && ErrorBrokenPipe == ERROR_BROKEN_PIPE &&
                  ErrorPipeBusy == ERROR_PIPE_BUSY && ErrorNoData == ERROR_NO_DATA &&
                  ErrorPipeNotConnected == ERROR_PIPE_NOT_CONNECTED &&
                  ErrorOperationAborted == ERROR_OPERATION_ABORTED &&
                  ErrorIoPending == ERROR_IO_PENDING && ErrorInvalidHandle == ERROR_INVALID_HANDLE,
              "the transport's codes are the Windows codes");

namespace {

DWORD waitTime(const Deadline& deadline) {
    const std::int32_t left = deadline.remainingMs();
    return left < 0 ? INFINITE : static_cast<DWORD>(left);
}

void closeHandle(HANDLE& handle, HANDLE none) {
    if (handle != none) {
        CloseHandle(handle);
        handle = none;
    }
}

// Ends a request of this thread that is still in flight and waits until it
// can no longer touch its buffer or OVERLAPPED. True if it completed after all.
bool endRequest(HANDLE handle, OVERLAPPED& overlapped) {
    CancelIo(handle);
    DWORD count = 0;
    return GetOverlappedResult(handle, &overlapped, &count, TRUE) != FALSE;
}

}  // namespace

// --- PipeEnd -----------------------------------------------------------------

struct PipeEnd::Os {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE ioEvent = nullptr;
    HANDLE cancelEvent = nullptr;
    OVERLAPPED overlapped{};

    // Waits for the pending request; on any failure the request has ended
    // before this returns.
    std::int32_t awaitPending(const Deadline& deadline) {
        const HANDLE events[2] = {ioEvent, cancelEvent};
        const DWORD wait = WaitForMultipleObjects(2, events, FALSE, waitTime(deadline));
        DWORD code;
        if (wait == WAIT_OBJECT_0) {
            DWORD count = 0;
            if (GetOverlappedResult(handle, &overlapped, &count, FALSE)) {
                return ResultSuccess;
            }
            code = GetLastError();
        } else if (wait == WAIT_OBJECT_0 + 1 || wait == WAIT_TIMEOUT) {
            code = ERROR_IO_PENDING;
        } else {
            code = GetLastError();
        }
        endRequest(handle, overlapped);
        return static_cast<std::int32_t>(code);
    }

    template <typename Request>
    std::int32_t transfer(Request request, std::size_t size, std::int32_t timeoutMs,
                          std::size_t& moved) {
        moved = 0;
        if (handle == INVALID_HANDLE_VALUE) {
            return ErrorInvalidHandle;
        }
        const Deadline deadline(timeoutMs);
        while (moved < size) {
            // Byte-mode pipes may complete a request with fewer bytes than asked.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - moved, 1u << 30));
            overlapped = OVERLAPPED{};
            overlapped.hEvent = ioEvent;
            if (!request(moved, chunk)) {
                const DWORD error = GetLastError();
                if (error != ERROR_IO_PENDING) {
                    return static_cast<std::int32_t>(error);
                }
                const std::int32_t code = awaitPending(deadline);
                if (code != ResultSuccess) {
                    return code;
                }
            }
            DWORD count = 0;
            if (!GetOverlappedResult(handle, &overlapped, &count, FALSE)) {
                return static_cast<std::int32_t>(GetLastError());
            }
            moved += count;
        }
        return ResultSuccess;
    }
};

PipeEnd::PipeEnd() : os(new Os) {
    os->cancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    os->ioEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

PipeEnd::~PipeEnd() {
    cancel();
    close();
    closeHandle(os->cancelEvent, nullptr);
    closeHandle(os->ioEvent, nullptr);
}

bool PipeEnd::isUsable() const {
    return os->cancelEvent && os->ioEvent;
}

bool PipeEnd::isOpen() const {
    return os->handle != INVALID_HANDLE_VALUE;
}

std::int32_t PipeEnd::openClient(const std::wstring& name, PipeAccess access,
                                 std::int32_t busyWaitMs) {
    if (!isUsable() || isOpen()) {
        return ErrorInvalidHandle;
    }
    const DWORD rights =
        access == PipeAccess::Read ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE;
    // The busy wait is one budget for all attempts: a pipe whose free
    // instance another client keeps taking first must not hold us for ever.
    const Deadline busy(busyWaitMs);
    for (;;) {
        // Identification only: the pipe server must not act as this user.
        const HANDLE handle = CreateFileW(
            name.c_str(), rights, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            os->handle = handle;
            return ResultSuccess;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_PIPE_BUSY) {
            return static_cast<std::int32_t>(error);
        }
        const std::int32_t leftMs = busy.remainingMs();
        if (busyWaitMs <= 0 || leftMs <= 0 ||
            !WaitNamedPipeW(name.c_str(), static_cast<DWORD>(leftMs))) {
            return ErrorPipeBusy;
        }
    }
}

std::int32_t PipeEnd::readExact(void* data, std::size_t size, std::int32_t timeoutMs,
                                std::size_t& moved) {
    auto* bytes = static_cast<char*>(data);
    return os->transfer(
        [&](std::size_t at, DWORD chunk) {
            return ReadFile(os->handle, bytes + at, chunk, nullptr, &os->overlapped);
        },
        size, timeoutMs, moved);
}

std::int32_t PipeEnd::writeExact(const void* data, std::size_t size, std::int32_t timeoutMs,
                                 std::size_t& moved) {
    const auto* bytes = static_cast<const char*>(data);
    return os->transfer(
        [&](std::size_t at, DWORD chunk) {
            return WriteFile(os->handle, bytes + at, chunk, nullptr, &os->overlapped);
        },
        size, timeoutMs, moved);
}

bool PipeEnd::hasBytesWaiting() {
    DWORD waiting = 0;
    return isOpen() && PeekNamedPipe(os->handle, nullptr, 0, nullptr, &waiting, nullptr) &&
           waiting > 0;
}

bool writesFrameInOneRequest() {
    return false;
}

void PipeEnd::cancel() {
    if (os->cancelEvent) {
        SetEvent(os->cancelEvent);
    }
    if (isOpen()) {
        CancelIo(os->handle);
    }
}

// No fork here.
void closePipeEndsInForkChild() {}

void PipeEnd::flush() {
    if (isOpen()) {
        FlushFileBuffers(os->handle);
    }
}

void PipeEnd::close() {
    closeHandle(os->handle, INVALID_HANDLE_VALUE);
}

// Pipe names have no folders here.
std::string pipeFolderProblem(const std::wstring&) {
    return {};
}

// --- PipeListener --------------------------------------------------------------

namespace {

constexpr DWORD pipeBufferSize = 64 * 1024;

// One pipe instance that waits for a client. A ConnectNamedPipe is in flight
// only during accept, so no request outlives the thread that issued it.
struct Instance {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    bool connected = false;  // a client is on it, not yet handed out
    bool pending = false;
};

}  // namespace

struct PipeListener::Os {
    std::wstring name;
    DWORD openMode = 0;
    HANDLE cancelEvent = nullptr;
    std::vector<Instance> instances;

    bool makeInstance(Instance& instance) {
        instance.handle = CreateNamedPipeW(
            name.c_str(), openMode,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, pipeBufferSize, pipeBufferSize, 0, nullptr);
        instance.connected = false;
        instance.pending = false;
        return instance.handle != INVALID_HANDLE_VALUE;
    }

    // Asks the instance for a client; it may be there already.
    void startConnect(Instance& instance) {
        instance.overlapped = OVERLAPPED{};
        instance.overlapped.hEvent = instance.event;
        if (ConnectNamedPipe(instance.handle, &instance.overlapped)) {
            instance.connected = true;
            return;
        }
        switch (GetLastError()) {
            case ERROR_IO_PENDING:
                instance.pending = true;
                break;
            case ERROR_PIPE_CONNECTED:
            case ERROR_NO_DATA:  // came and went: the new owner reads the close
                instance.connected = true;
                break;
            default:
                closeHandle(instance.handle, INVALID_HANDLE_VALUE);
                break;
        }
    }

    void finishConnect(Instance& instance, bool wait) {
        DWORD count = 0;
        bool done;
        if (wait) {
            done = endRequest(instance.handle, instance.overlapped);
        } else {
            done = GetOverlappedResult(instance.handle, &instance.overlapped, &count, FALSE);
        }
        instance.pending = false;
        if (done || GetLastError() == ERROR_PIPE_CONNECTED || GetLastError() == ERROR_NO_DATA) {
            instance.connected = true;
        }
    }

    void endAllPending() {
        for (Instance& instance : instances) {
            if (instance.pending) {
                finishConnect(instance, true);
            }
        }
    }
};

PipeListener::PipeListener() : os(new Os) {}

std::unique_ptr<PipeListener> PipeListener::create(const std::wstring& name,
                                                   PipeAccess serverAccess, int maxPending) {
    std::unique_ptr<PipeListener> listener(new PipeListener);
    Os& os = *listener->os;
    os.name = name;
    os.openMode = (serverAccess == PipeAccess::Read ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) |
                  FILE_FLAG_OVERLAPPED;
    os.cancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!os.cancelEvent) {
        return nullptr;
    }
    // One wait covers every instance and the cancel event.
    const int count = maxPending <= 0 ? 4 : std::min(maxPending, MAXIMUM_WAIT_OBJECTS - 1);
    os.instances.resize(static_cast<std::size_t>(count));
    for (Instance& instance : os.instances) {
        instance.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!instance.event || !os.makeInstance(instance)) {
            return nullptr;
        }
    }
    return listener;
}

PipeListener::~PipeListener() {
    for (Instance& instance : os->instances) {
        closeHandle(instance.handle, INVALID_HANDLE_VALUE);
        closeHandle(instance.event, nullptr);
    }
    closeHandle(os->cancelEvent, nullptr);
}

std::int32_t PipeListener::accept(PipeEnd& end, std::int32_t timeoutMs,
                                  std::uint32_t* peerProcessId) {
    if (peerProcessId) {
        *peerProcessId = 0;
    }
    if (!end.isUsable() || end.isOpen()) {
        return ErrorInvalidHandle;
    }
    const Deadline deadline(timeoutMs);
    for (;;) {
        if (WaitForSingleObject(os->cancelEvent, 0) == WAIT_OBJECT_0) {
            os->endAllPending();
            return ErrorIoPending;
        }
        Instance* ready = nullptr;
        std::vector<HANDLE> events;
        std::vector<Instance*> waiting;
        for (Instance& instance : os->instances) {
            if (instance.handle == INVALID_HANDLE_VALUE && !os->makeInstance(instance)) {
                continue;
            }
            if (!instance.connected && !instance.pending) {
                os->startConnect(instance);
            }
            if (instance.connected && !ready) {
                ready = &instance;
            } else if (instance.pending) {
                events.push_back(instance.event);
                waiting.push_back(&instance);
            }
        }
        if (ready) {
            os->endAllPending();
            end.os->handle = ready->handle;
            ready->handle = INVALID_HANDLE_VALUE;
            ready->connected = false;
            if (peerProcessId) {
                ULONG pid = 0;
                if (GetNamedPipeClientProcessId(end.os->handle, &pid)) {
                    *peerProcessId = pid;
                }
            }
            // A fresh instance at once, so the next client need not wait.
            os->makeInstance(*ready);
            return ResultSuccess;
        }
        if (waiting.empty()) {
            return static_cast<std::int32_t>(GetLastError());
        }
        events.push_back(os->cancelEvent);
        const DWORD wait = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                                  FALSE, waitTime(deadline));
        if (wait >= WAIT_OBJECT_0 && wait < WAIT_OBJECT_0 + waiting.size()) {
            os->finishConnect(*waiting[wait - WAIT_OBJECT_0], false);
            continue;
        }
        os->endAllPending();
        if (wait == WAIT_TIMEOUT || wait == WAIT_OBJECT_0 + waiting.size()) {
            return ErrorIoPending;
        }
        return static_cast<std::int32_t>(GetLastError());
    }
}

void PipeListener::cancel() {
    SetEvent(os->cancelEvent);
}

}  // namespace sdk
