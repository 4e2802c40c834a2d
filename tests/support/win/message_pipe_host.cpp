/*
 * Plays the host's side of the pipe protocol with message-type pipes, so the library's framing can
 * be tested against chosen read modes and write styles. start creates five server pipes and a
 * thread running serve, which reads the client's id, sends back the client pipe name, then answers
 * request frames until an operation fails. Pending pipe operations end in complete, which also
 * watches stopEvent so the destructor can stop the thread. The mutex guards the recorded payloads
 * and the first failure, which the test reads from its own thread.
 */
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <thread>

#include "support/hostile_host.h"
#include "support/message_pipe_host.h"
#include "support/pipe_test_env.h"
#include "transport/rpc_connection.h"

namespace sdk::test {

namespace {

// Limits each wait for a pending operation, the wait for the next request included, so a client
// idle for 5 seconds ends the serving.
constexpr DWORD kTimeoutMs = 5000;
constexpr DWORD kBufferSize = 64 * 1024;

}  // namespace

struct MessagePipeHost::Impl {
    // One server end with its own overlapped event.
    struct Pipe {
        std::wstring name;
        bool inbound = false;
        HANDLE handle = INVALID_HANDLE_VALUE;
        HANDLE event = nullptr;
        OVERLAPPED overlapped{};
    };

    ReadMode readMode;
    WriteStyle writeStyle;
    HANDLE stopEvent = nullptr;
    Pipe idIn, nameOut, replies, requests, callback;
    std::thread thread;
    std::mutex mutex;
    std::vector<std::string> payloads;
    std::string firstFailure;

    Impl(ReadMode readMode, WriteStyle writeStyle) : readMode(readMode), writeStyle(writeStyle) {}

    // Points into this object, so an Impl must stay where it was built; the unique_ptr sees to
    // that.
    Pipe* all[5] = {&idIn, &nameOut, &replies, &requests, &callback};

    bool make(Pipe& pipe, std::wstring name, bool inbound) {
        pipe.name = std::move(name);
        pipe.inbound = inbound;
        pipe.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const DWORD readFlag =
            readMode == ReadMode::Message ? PIPE_READMODE_MESSAGE : PIPE_READMODE_BYTE;
        pipe.handle = CreateNamedPipeW(
            pipe.name.c_str(),
            (inbound ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED,
            PIPE_TYPE_MESSAGE | readFlag | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kBufferSize,
            kBufferSize, 0, nullptr);
        return pipe.event && pipe.handle != INVALID_HANDLE_VALUE;
    }

    // Ends a request that went pending: its result, or the wait's end.
    DWORD complete(Pipe& pipe, BOOL started, DWORD& moved) {
        moved = 0;
        // Call this straight after the operation, because it reads GetLastError when `started` is
        // false. The result is 0 on success, otherwise an error code.
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            const DWORD error = GetLastError();
            GetOverlappedResult(pipe.handle, &pipe.overlapped, &moved, FALSE);
            return error;
        }
        // With both events set, the lowest index is reported, so finished I/O wins over a stop.
        const HANDLE events[] = {pipe.event, stopEvent};
        const DWORD wait = WaitForMultipleObjects(2, events, FALSE, kTimeoutMs);
        if (wait != WAIT_OBJECT_0) {
            CancelIo(pipe.handle);
            // Waiting for the cancelled operation to end keeps the system from writing to the
            // OVERLAPPED or the caller's buffer after they are reused or gone.
            GetOverlappedResult(pipe.handle, &pipe.overlapped, &moved, TRUE);
            return wait == WAIT_TIMEOUT ? WAIT_TIMEOUT : ERROR_OPERATION_ABORTED;
        }
        return GetOverlappedResult(pipe.handle, &pipe.overlapped, &moved, FALSE) ? 0
                                                                                 : GetLastError();
    }

    void arm(Pipe& pipe) {
        pipe.overlapped = OVERLAPPED{};
        pipe.overlapped.hEvent = pipe.event;
    }

    DWORD connect(Pipe& pipe) {
        arm(pipe);
        // A client that opened the pipe before this call shows up as ERROR_PIPE_CONNECTED, which
        // is success.
        if (ConnectNamedPipe(pipe.handle, &pipe.overlapped) ||
            GetLastError() == ERROR_PIPE_CONNECTED) {
            return 0;
        }
        DWORD moved = 0;
        return complete(pipe, FALSE, moved);
    }

    // `size` bytes as one ReadFile; in byte mode the pipe may hand them over
    // in pieces, which are asked for again.
    DWORD read(Pipe& pipe, void* data, DWORD size) {
        // For 10 bytes arriving as 4 and 6, the second pass reads 6 bytes at offset 4. In message
        // mode, a message longer than `size` ends in ERROR_MORE_DATA instead.
        for (DWORD done = 0; done < size;) {
            arm(pipe);
            DWORD moved = 0;
            const BOOL started = ReadFile(pipe.handle, static_cast<char*>(data) + done, size - done,
                                          nullptr, &pipe.overlapped);
            const DWORD error = complete(pipe, started, moved);
            if (error != 0) {
                return error;
            }
            done += moved;
        }
        return 0;
    }

    DWORD write(Pipe& pipe, const void* data, DWORD size) {
        arm(pipe);
        DWORD moved = 0;
        const BOOL started = WriteFile(pipe.handle, data, size, nullptr, &pipe.overlapped);
        const DWORD error = complete(pipe, started, moved);
        return error != 0 ? error : (moved == size ? 0 : ERROR_WRITE_FAULT);
    }

    bool fail(const std::string& what, DWORD error) {
        std::lock_guard<std::mutex> lock(mutex);
        if (firstFailure.empty()) {
            firstFailure = what + ": error " + std::to_string(error);
        }
        return false;
    }

    bool readFrame(Pipe& pipe, std::string& payload) {
        std::uint8_t field[4];
        if (const DWORD error = read(pipe, field, sizeof field)) {
            return fail("ReadFile of the length field on " + narrow(pipe.name), error);
        }
        // Low byte first: 2C 01 00 00 is 44 + 256 = 300. The top byte is widened before the shift,
        // as shifting it as an int could reach the sign bit.
        const DWORD length =
            field[0] | field[1] << 8 | field[2] << 16 | static_cast<DWORD>(field[3]) << 24;
        // The length counts the trailing zero byte, so even an empty text has length 1; rejecting
        // 0 also keeps pop_back off an empty string.
        if (length == 0 || length > kBufferSize) {
            return fail("length field on " + narrow(pipe.name), length);
        }
        std::string bytes(length, '\0');
        if (const DWORD error = read(pipe, &bytes[0], length)) {
            return fail("ReadFile of the payload on " + narrow(pipe.name), error);
        }
        bytes.pop_back();  // the zero byte
        payload = bytes;
        std::lock_guard<std::mutex> lock(mutex);
        payloads.push_back(payload);
        return true;
    }

    bool writeFrame(Pipe& pipe, const std::string& text) {
        const Buffer frame = frameOf(text);
        // On a message-type pipe each write is one message, so OneWrite sends a single message and
        // the other style sends the 4-byte length and the payload as two.
        if (writeStyle == WriteStyle::OneWrite) {
            if (const DWORD error = write(pipe, frame.data(), static_cast<DWORD>(frame.size()))) {
                return fail("WriteFile of the frame on " + narrow(pipe.name), error);
            }
            return true;
        }
        if (const DWORD error = write(pipe, frame.data(), 4)) {
            return fail("WriteFile of the length field on " + narrow(pipe.name), error);
        }
        if (const DWORD error =
                write(pipe, frame.data() + 4, static_cast<DWORD>(frame.size() - 4))) {
            return fail("WriteFile of the payload on " + narrow(pipe.name), error);
        }
        return true;
    }

    static std::string narrow(const std::wstring& wide) {
        return std::string(wide.begin(), wide.end());
    }

    void serve(const std::wstring& clientPipeName) {
        std::string id;
        // connect returns an error code, so nonzero stops the chain, while readFrame and
        // writeFrame return true on success. A failed connect leaves firstFailure as it was.
        if (connect(idIn) || connect(nameOut) || !readFrame(idIn, id) ||
            !writeFrame(nameOut, narrow(clientPipeName)) || connect(replies) || connect(requests) ||
            connect(callback)) {
            closeAll();  // the library sees its pipes closed at once
            return;
        }
        for (;;) {
            std::string request;
            if (!readFrame(requests, request) || !writeFrame(replies, hostileAnswer(request))) {
                closeAll();
                return;
            }
        }
    }

    void closeAll() {
        for (Pipe* pipe : all) {
            if (pipe->handle != INVALID_HANDLE_VALUE) {
                CloseHandle(pipe->handle);
                pipe->handle = INVALID_HANDLE_VALUE;
            }
        }
    }

    ~Impl() {
        // The thread must be stopped and joined before the handles it uses are closed.
        if (stopEvent) {
            SetEvent(stopEvent);
        }
        if (thread.joinable()) {
            thread.join();
        }
        closeAll();
        for (Pipe* pipe : all) {
            if (pipe->event) {
                CloseHandle(pipe->event);
            }
        }
        if (stopEvent) {
            CloseHandle(stopEvent);
        }
    }
};

MessagePipeHost::MessagePipeHost(ReadMode readMode, WriteStyle writeStyle)
    : impl(std::make_unique<Impl>(readMode, writeStyle)) {}

MessagePipeHost::~MessagePipeHost() = default;

bool MessagePipeHost::start() {
    Impl& host = *impl;
    host.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const std::wstring base = hostPipeBaseName();
    const std::wstring client = testPipeName("client");
    if (!host.stopEvent || !host.make(host.idIn, base + L"_in", true) ||
        !host.make(host.nameOut, base + L"_out", false) ||
        !host.make(host.replies, client + L"_out", false) ||
        !host.make(host.requests, client + L"_in", true) ||
        !host.make(host.callback, client + L"_callback", false)) {
        return false;
    }
    // The pipes exist before the thread starts, so a client may open them as soon as start
    // returns. The reference stays valid because ~Impl joins the thread.
    host.thread = std::thread([&host, client] { host.serve(client); });
    return true;
}

std::vector<std::string> MessagePipeHost::received() {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->payloads;
}

std::string MessagePipeHost::failure() {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->firstFailure;
}

}  // namespace sdk::test
