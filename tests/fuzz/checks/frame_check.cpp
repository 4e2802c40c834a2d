/*
 * Works out which length-prefixed frames the input holds, then feeds the same bytes to four users
 * of the pipe code and compares each with that result. The pipes are named byte stores in memory:
 * a check fills them with setPipeBytes, opens readers and writers on them by name, and reads back
 * what was sent with pipeSink. The stream check runs first, followed by calls, notifications and
 * the client-name request, and a failure skips the checks after it.
 */
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "checks/fuzz_check.h"
#include "checks/memory_pipes.h"
#include "transport/binary_io.h"
#include "transport/pipe_stream.h"
#include "transport/rpc_connection.h"

namespace sdk::fuzz {
namespace {

// What a correct reader makes of the bytes: the whole frames, then the code
// of the read that cannot complete.
struct Framing {
    std::vector<Bytes> frames;
    // Stands for a clean end as well as a frame cut short; only an oversized length changes it.
    std::int32_t endCode = kErrorBrokenPipe;
};

Framing frameBytes(const std::uint8_t* data, std::size_t size) {
    Framing framing;
    std::size_t at = 0;
    // at never passes size, so the unsigned subtraction cannot wrap. Fewer than four bytes left is
    // a cut header.
    while (size - at >= 4) {
        // The length is little-endian: 04 00 00 00 means 4 bytes follow.
        const std::uint32_t length = std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 |
                                     std::uint32_t{data[at + 2]} << 16 |
                                     std::uint32_t{data[at + 3]} << 24;
        at += 4;
        // Tested before the bytes left are counted, so an oversized length is invalid data even
        // when the input ends right after it.
        if (length > kMaxFrameLength) {
            framing.endCode = kErrorInvalidData;
            return framing;
        }
        if (size - at < length) {
            return framing;
        }
        // A length of 0 adds an empty frame, which still counts as one read and one reply.
        framing.frames.emplace_back(data + at, data + at + length);
        at += length;
    }
    return framing;
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Builds the frame for a message with its closing zero counted in the length: "req" becomes 04 00
// 00 00 72 65 71 00.
Bytes frameOf(const std::string& message) {
    const auto length = static_cast<std::uint32_t>(message.size() + 1);
    Bytes frame;
    frame.reserve(4 + length);
    for (int shift = 0; shift < 32; shift += 8) {
        frame.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    for (const char c : message) {
        frame.push_back(static_cast<std::uint8_t>(c));
    }
    frame.push_back(0);
    return frame;
}

// Gives null when the stream does not open, which checkStream reports as a failure of its own.
std::shared_ptr<IBinaryReader> readerOn(const std::wstring& name) {
    auto stream = openInputStream(name, 0);
    return stream ? std::make_shared<BinaryReader>(stream) : nullptr;
}

std::shared_ptr<IBinaryWriter> writerOn(const std::wstring& name) {
    auto stream = openOutputStream(name, 0);
    return stream ? std::make_shared<BinaryWriter>(stream) : nullptr;
}

std::string checkStream(const Bytes& input, const Framing& framing) {
    setPipeBytes(L"frames", input);
    const auto reader = readerOn(L"frames");
    if (!reader) {
        return "cannot open the stream";
    }
    for (std::size_t i = 0; i < framing.frames.size(); ++i) {
        // The marker byte shows whether read replaced the contents: a whole frame must leave no
        // trace of it, even an empty one.
        Buffer buffer = {0xEE};
        const std::int32_t code = reader->read(buffer, kExchangeTimeoutMs);
        if (code != kResultSuccess || buffer != framing.frames[i]) {
            return "frame " + std::to_string(i) + " read with code " + std::to_string(code) +
                   " as " + showBytes(text(buffer)) + " instead of " +
                   showBytes(text(framing.frames[i]));
        }
        if (reader->isBroken()) {
            return "stream broken after the whole frame " + std::to_string(i);
        }
    }
    // One read more than there are frames must fail with the predicted code and leave the marker
    // as it was.
    Buffer buffer = {0xEE};
    const std::int32_t code = reader->read(buffer, kExchangeTimeoutMs);
    if (code != framing.endCode) {
        return "read past the last frame gave " + std::to_string(code) + " instead of " +
               std::to_string(framing.endCode);
    }
    if (buffer != Buffer{0xEE}) {
        return "a failed read changed the caller's buffer";
    }
    if (!reader->isBroken()) {
        return "stream not broken after losing the frame boundary";
    }
    return {};
}

// Each call takes one frame as its reply; an empty frame is no reply but
// leaves the pipes up; the end of the bytes breaks the connection.
std::string checkCalls(const Bytes& input, const Framing& framing) {
    // The pipes must be registered before the connection is built, because opening looks the name
    // up and fails when it is absent.
    setPipeBytes(L"reply", input);
    setPipeBytes(L"request", {});
    setPipeBytes(L"quiet", {});
    RpcConnection connection(readerOn(L"reply"), writerOn(L"request"), readerOn(L"quiet"));
    std::recursive_mutex lock;
    connection.setCallLock(&lock);
    std::size_t calls = 0;
    for (const Bytes& frame : framing.frames) {
        ++calls;
        const std::string reply = connection.call("req");
        // A reply is the whole frame with its last byte kept, unlike a notification, which loses
        // it.
        if (reply != text(frame)) {
            return "call " + std::to_string(calls) + " returned " + showBytes(reply) +
                   " instead of " + showBytes(text(frame));
        }
        if (connection.isBroken()) {
            return "connection broken by the whole reply " + std::to_string(calls);
        }
    }
    // The call that meets the end of the bytes still sends its request first, so it is counted.
    // The one after it finds the connection broken and must send nothing: two frames give three
    // requests on the wire.
    ++calls;
    if (!connection.call("req").empty() || !connection.isBroken()) {
        return "a cut reply must give no text and break the connection";
    }
    if (!connection.call("req").empty()) {
        return "a broken connection answered";
    }
    Bytes expected;
    for (std::size_t i = 0; i < calls; ++i) {
        const Bytes frame = frameOf("req");
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    if (pipeSink(L"request") != expected) {
        return "the requests on the wire were " + showBytes(text(pipeSink(L"request"))) +
               " after " + std::to_string(calls) + " calls";
    }
    return {};
}

// Filled by the notification handler and awaited by the check; the mutex guards texts while the
// connection lives.
struct Delivered {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;
};

std::string checkNotifications(const Bytes& input, const Framing& framing) {
    std::vector<std::string> expected;
    for (const Bytes& frame : framing.frames) {
        // A frame of one byte holds only the terminator and an empty one not even that, so neither
        // is delivered. Otherwise the last byte is dropped, whatever its value.
        if (frame.size() >= 2) {
            expected.emplace_back(frame.begin(), frame.end() - 1);
        }
    }
    setPipeBytes(L"reply", {});
    setPipeBytes(L"request", {});
    setPipeBytes(L"callback", input);
    Delivered delivered;
    {
        // The inner block ends the connection before texts is read without the mutex below.
        RpcConnection connection(readerOn(L"reply"), writerOn(L"request"), readerOn(L"callback"));
        connection.setNotificationHandler([&delivered](const std::string& text) {
            std::lock_guard<std::mutex> lock(delivered.mutex);
            delivered.texts.push_back(text);
            delivered.changed.notify_all();
        });
        // Declared after the connection, so the mutex is released before the connection is
        // destroyed and a handler waiting for it can finish.
        std::unique_lock<std::mutex> lock(delivered.mutex);
        // Returns at once when nothing is expected. The time limit turns a lost notification into
        // a reported difference instead of a hang.
        delivered.changed.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return delivered.texts.size() >= expected.size(); });
    }
    if (delivered.texts != expected) {
        std::string got;
        for (const std::string& t : delivered.texts) {
            got += " " + showBytes(t);
        }
        return std::to_string(delivered.texts.size()) + " notifications delivered instead of " +
               std::to_string(expected.size()) + ":" + got;
    }
    return {};
}

// The client-name rules, spelled out separately from the library's.
bool usableName(const std::wstring& name) {
    const std::wstring prefix = L"\\\\.\\pipe\\";
    // The 256 characters include the prefix, and rfind from position 0 tests only the start of the
    // name.
    if (name.size() > 256 || name.rfind(prefix, 0) != 0) {
        return false;
    }
    // Starting with one empty segment makes a bare prefix fail below, as do a doubled and a
    // trailing backslash.
    std::vector<std::wstring> segments(1);
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const wchar_t c = name[i];
        if (c == L'\\') {
            segments.emplace_back();
        } else if (c < 0x20 || c > 0x7e ||
                   std::wstring(L"/:*?\"<>|").find(c) != std::wstring::npos) {
            return false;
        } else {
            segments.back() += c;
        }
    }
    for (const std::wstring& segment : segments) {
        if (segment.empty() || segment == L"." || segment == L"..") {
            return false;
        }
    }
    return true;
}

std::string checkClientName(const Bytes& input, const Framing& framing) {
    // Both pipes must exist before the request: the client id goes out on one and the answer comes
    // from the other.
    setPipeBytes(hostPipeBaseName() + L"_in", {});
    setPipeBytes(hostPipeBaseName() + L"_out", input);
    const std::wstring name = requestClientPipeName(":pid:7");
    if (pipeSink(hostPipeBaseName() + L"_in") != frameOf(":pid:7")) {
        return "the client id went out as " +
               showBytes(text(pipeSink(hostPipeBaseName() + L"_in")));
    }
    std::wstring expected;
    // No whole frame, or an empty one, means no name. Otherwise the last byte is dropped and each
    // remaining byte becomes one wide character, so bytes above 0x7e make the name unusable.
    if (!framing.frames.empty() && !framing.frames[0].empty()) {
        const Bytes& answer = framing.frames[0];
        expected.assign(answer.begin(), answer.end() - 1);
        if (!usableName(expected)) {
            expected.clear();
        }
    }
    if (name != expected) {
        return "client pipe name " + std::string(name.begin(), name.end()) + " instead of " +
               std::string(expected.begin(), expected.end());
    }
    return {};
}

}  // namespace

std::string checkFrames(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    const Framing framing = frameBytes(data, size);
    std::string failure = checkStream(input, framing);
    if (failure.empty()) {
        failure = checkCalls(input, framing);
    }
    if (failure.empty()) {
        failure = checkNotifications(input, framing);
    }
    if (failure.empty()) {
        failure = checkClientName(input, framing);
    }
    // Reached after a failure too, so no pipe contents carry over to the next input.
    clearPipes();
    return failure;
}

}  // namespace sdk::fuzz
