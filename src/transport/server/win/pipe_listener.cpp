// Windows server side of the pipe boundary, for hosts (the simulator, tests):
// named-pipe instances made by CreateNamedPipeW and connected with an
// overlapped ConnectNamedPipe. Not in the shipped DLL.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "transport/deadline.h"
#include "transport/pipe_os.h"
#include "transport/result_codes.h"
#include "transport/win/pipe_win.h"

namespace sdk {

using namespace win;

// Pipe names have no folders here.
std::string pipeFolderProblem(const std::wstring&) {
    return {};
}

// --- PipeListener --------------------------------------------------------------

namespace {

constexpr DWORD kPipeBufferSize = 64 * 1024;

// One pipe instance that waits for a client. A ConnectNamedPipe is in flight
// only during accept, so no request outlives the thread that issued it.
struct Instance {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Belongs to the slot, not to one pipe handle: it is made once in create and serves every
    // client the slot takes.
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    bool connected = false;  // a client is on it, not yet handed out
    bool pending = false;
};

}  // namespace

// A slot goes from no handle to idle, then to pending or connected, and back to no handle when its
// client is handed out. Pending and connected are never both set.
struct PipeListener::Os {
    std::wstring name;
    DWORD openMode = 0;
    HANDLE cancelEvent = nullptr;
    std::vector<Instance> instances;

    bool makeInstance(Instance& instance) {
        instance.handle = CreateNamedPipeW(
            name.c_str(), openMode,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, kPipeBufferSize, 0, nullptr);
        instance.connected = false;
        instance.pending = false;
        return instance.handle != INVALID_HANDLE_VALUE;
    }

    // Asks the instance for a client; it may be there already.
    void startConnect(Instance& instance) {
        // The system may write to this structure until the request ends, so it must not move. That
        // is why the instances vector keeps its size after create.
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
                // Leaves the slot without a handle, which is the sign for a later pass in accept
                // to make a new instance.
                closeHandle(instance.handle, INVALID_HANDLE_VALUE);
                break;
        }
    }

    // With `wait` set, a request still in flight is cancelled first; without it, the event must
    // already have been signalled. Either way a client that got in counts as connected, even if it
    // arrived just before the cancel, and is kept for a later accept. Otherwise the slot is idle
    // and can be asked again.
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

    // Must run on the thread that started the requests, since CancelIo reaches only those of the
    // calling thread.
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
    // Manual reset, and nothing resets it: once set, it ends every later accept as well.
    os.cancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!os.cancelEvent) {
        return nullptr;
    }
    // One wait covers every instance and the cancel event.
    const int count = maxPending <= 0 ? 4 : std::min(maxPending, MAXIMUM_WAIT_OBJECTS - 1);
    // 0 or less gives 4 instances, and 100 is cut to 63: WaitForMultipleObjects takes at most 64
    // handles, and the cancel event needs one of them.
    os.instances.resize(static_cast<std::size_t>(count));
    for (Instance& instance : os.instances) {
        instance.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!instance.event || !os.makeInstance(instance)) {
            // The listener's destructor cleans up a half-built set: slots not reached yet still
            // hold the empty values that closeHandle skips.
            return nullptr;
        }
    }
    return listener;
}

PipeListener::~PipeListener() {
    // Nothing to cancel here, because accept ends its requests before it returns. The caller must
    // see to it that no thread is still in accept.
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
    // The end must be empty, since its handle is overwritten below and an open one would be lost.
    if (!end.isUsable() || end.isOpen()) {
        return kErrorInvalidHandle;
    }
    // Set once for the whole call, so another round of the loop does not start the time limit
    // afresh.
    const Deadline deadline(timeoutMs);
    for (;;) {
        // Looked at first in every round, so a cancel wins even over a client that is already
        // connected.
        if (WaitForSingleObject(os->cancelEvent, 0) == WAIT_OBJECT_0) {
            os->endAllPending();
            return kErrorIoPending;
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
            // Only the first connected slot is served. If slots 0 and 2 both have a client, 0 goes
            // out now and 2 keeps its flag for the next call.
            if (instance.connected && !ready) {
                ready = &instance;
            } else if (instance.pending) {
                events.push_back(instance.event);
                waiting.push_back(&instance);
            }
        }
        if (ready) {
            os->endAllPending();
            // Ownership of the handle passes to `end`; the slot forgets it, or the listener's
            // destructor would close a pipe in use.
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
            return kResultSuccess;
        }
        // With no request in flight no client could turn up, so waiting on the cancel event alone
        // would be pointless.
        if (waiting.empty()) {
            return static_cast<std::int32_t>(GetLastError());
        }
        // Goes last so that an index in `events` is also the index in `waiting`. With three
        // pending instances, results 0 to 2 name an instance and 3 is the cancel.
        events.push_back(os->cancelEvent);
        const DWORD wait = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                                  FALSE, waitTime(deadline));
        if (wait >= WAIT_OBJECT_0 && wait < WAIT_OBJECT_0 + waiting.size()) {
            os->finishConnect(*waiting[wait - WAIT_OBJECT_0], false);
            // The next round hands the client out, or asks the slot again if the connect failed.
            continue;
        }
        os->endAllPending();
        if (wait == WAIT_TIMEOUT || wait == WAIT_OBJECT_0 + waiting.size()) {
            return kErrorIoPending;
        }
        return static_cast<std::int32_t>(GetLastError());
    }
}

void PipeListener::cancel() {
    SetEvent(os->cancelEvent);
}

}  // namespace sdk
