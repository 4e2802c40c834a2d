// Windows backend of the pipe boundary: named pipes with overlapped I/O, each
// wait on the request's event and the never-reset cancel event together.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "transport/deadline.h"
#include "transport/pipe_os.h"
#include "transport/result_codes.h"
#include "transport/win/pipe_win.h"

namespace sdk {

// Because the values match, an error from GetLastError can be returned as a result code with a
// plain cast.
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND && kErrorBrokenPipe == ERROR_BROKEN_PIPE &&
                  kErrorPipeBusy == ERROR_PIPE_BUSY && kErrorNoData == ERROR_NO_DATA &&
                  kErrorPipeNotConnected == ERROR_PIPE_NOT_CONNECTED &&
                  kErrorOperationAborted == ERROR_OPERATION_ABORTED &&
                  kErrorIoPending == ERROR_IO_PENDING &&
                  kErrorInvalidHandle == ERROR_INVALID_HANDLE,
              "the transport's codes are the Windows codes");

using namespace win;

// --- PipeEnd -----------------------------------------------------------------

PipeEnd::PipeEnd() : os(new Os) {
    // A failed creation leaves a null event and is not reported here. isUsable finds it, and
    // openClient then refuses with kErrorInvalidHandle.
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
        return kErrorInvalidHandle;
    }
    const DWORD rights =
        access == PipeAccess::Read ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE;
    // The busy wait is one budget for all attempts: a pipe whose free
    // instance another client keeps taking first must not hold us for ever.
    const Deadline busy(busyWaitMs);
    // A successful wait only means that an instance was free at that moment; another client may
    // take it before CreateFileW runs, hence the loop. With a budget of 2000 ms of which 500 have
    // gone, the next wait gets at most 1500.
    for (;;) {
        // Identification only: the pipe server must not act as this user.
        const HANDLE handle = CreateFileW(
            name.c_str(), rights, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            os->handle = handle;
            return kResultSuccess;
        }
        const DWORD error = GetLastError();
        // Only a busy pipe is worth waiting for. A name that nobody serves fails at once.
        if (error != ERROR_PIPE_BUSY) {
            return static_cast<std::int32_t>(error);
        }
        const std::int32_t leftMs = busy.remainingMs();
        // The checks for zero and below must come first: WaitNamedPipeW takes 0 as the pipe's
        // default time-out and 0xFFFFFFFF, which is -1 after the cast, as no limit.
        if (busyWaitMs <= 0 || leftMs <= 0 ||
            !WaitNamedPipeW(name.c_str(), static_cast<DWORD>(leftMs))) {
            return kErrorPipeBusy;
        }
    }
}

std::int32_t PipeEnd::readExact(void* data, std::size_t size, std::int32_t timeoutMs,
                                std::size_t& moved) {
    auto* bytes = static_cast<char*>(data);
    return os->transfer(
        [&](std::size_t at, DWORD chunk) {
            // Only starts a request at offset `at`. The count pointer is null because transfer
            // collects the count with GetOverlappedResult and loops until `size` bytes have moved.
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

std::int32_t PipeEnd::readSome(void* data, std::size_t minSize, std::size_t, std::int32_t timeoutMs,
                               std::size_t& moved) {
    // Asks for exactly `minSize` bytes and ignores the third argument, so `moved` never goes
    // beyond the minimum.
    return readExact(data, minSize, timeoutMs, moved);
}

bool PipeEnd::hasBytesWaiting() {
    DWORD waiting = 0;
    // Peeking leaves the bytes in the pipe. A failed peek, as on a broken pipe, gives the same
    // answer as an empty one.
    return isOpen() && PeekNamedPipe(os->handle, nullptr, 0, nullptr, &waiting, nullptr) &&
           waiting > 0;
}

bool writesFrameInOneRequest() {
    return false;
}

void PipeEnd::cancel() {
    if (os->cancelEvent) {
        // This is what wakes a transfer on another thread, since CancelIo below reaches only
        // requests that the calling thread issued.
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
        // On a named pipe this returns only when the other end has read everything written, and it
        // has no time limit.
        FlushFileBuffers(os->handle);
    }
}

void PipeEnd::close() {
    closeHandle(os->handle, INVALID_HANDLE_VALUE);
}

}  // namespace sdk
