// What the Windows backend's client side (pipe_os.cpp) and its server side
// (server/win/pipe_listener.cpp) share: one pipe end's handles and the
// helpers both use. Internal to the backend.
#pragma once

#include <windows.h>

#include <cstdint>

#include "transport/deadline.h"
#include "transport/pipe_os.h"
#include "transport/result_codes.h"

namespace sdk {
namespace win {

inline DWORD waitTime(const Deadline& deadline) {
    const std::int32_t left = deadline.remainingMs();
    return left < 0 ? INFINITE : static_cast<DWORD>(left);
}

inline void closeHandle(HANDLE& handle, HANDLE none) {
    if (handle != none) {
        CloseHandle(handle);
        handle = none;
    }
}

// Ends a request of this thread that is still in flight and waits until it
// can no longer touch its buffer or OVERLAPPED. True if it completed after all.
inline bool endRequest(HANDLE handle, OVERLAPPED& overlapped) {
    CancelIo(handle);
    DWORD count = 0;
    return GetOverlappedResult(handle, &overlapped, &count, TRUE) != FALSE;
}

}  // namespace win

struct PipeEnd::Os {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE ioEvent = nullptr;
    HANDLE cancelEvent = nullptr;
    OVERLAPPED overlapped{};

    // Waits for the pending request; on any failure the request has ended
    // before this returns.
    std::int32_t awaitPending(const Deadline& deadline) {
        const HANDLE events[2] = {ioEvent, cancelEvent};
        const DWORD wait = WaitForMultipleObjects(2, events, FALSE, win::waitTime(deadline));
        DWORD code;
        if (wait == WAIT_OBJECT_0) {
            DWORD count = 0;
            if (GetOverlappedResult(handle, &overlapped, &count, FALSE)) {
                return kResultSuccess;
            }
            code = GetLastError();
        } else if (wait == WAIT_OBJECT_0 + 1 || wait == WAIT_TIMEOUT) {
            code = ERROR_IO_PENDING;
        } else {
            code = GetLastError();
        }
        win::endRequest(handle, overlapped);
        return static_cast<std::int32_t>(code);
    }

    template <typename Request>
    std::int32_t transfer(Request request, std::size_t size, std::int32_t timeoutMs,
                          std::size_t& moved) {
        moved = 0;
        if (handle == INVALID_HANDLE_VALUE) {
            return kErrorInvalidHandle;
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
                if (code != kResultSuccess) {
                    return code;
                }
            }
            DWORD count = 0;
            if (!GetOverlappedResult(handle, &overlapped, &count, FALSE)) {
                return static_cast<std::int32_t>(GetLastError());
            }
            moved += count;
        }
        return kResultSuccess;
    }
};

}  // namespace sdk
