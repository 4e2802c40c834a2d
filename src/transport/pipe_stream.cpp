#include "transport/pipe_stream.h"

#include "transport/deadline.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace sdk {

namespace {

// Frames up to this size are put together on the stack.
constexpr std::size_t kStackFrame = 4096;

// The length field and the payload one after the other, for a frame too big
// to put together; `moved` counts both.
std::int32_t writeInTwo(PipeEnd& pipe, const std::uint8_t (&field)[4], const Buffer& data,
                        std::int32_t timeoutMs, std::size_t& moved) {
    std::int32_t code = pipe.writeExact(field, sizeof field, timeoutMs, moved);
    if (code != ResultSuccess) {
        return code;
    }
    std::size_t payloadMoved = 0;
    code = pipe.writeExact(data.data(), data.size(), timeoutMs, payloadMoved);
    moved += payloadMoved;
    return code;
}

}  // namespace

PipeStreamBase::~PipeStreamBase() {
    cancel();
}

std::int32_t PipeStreamBase::noteResult(std::int32_t code) {
    switch (code) {
        case ErrorBrokenPipe:
        case ErrorNoData:
        case ErrorPipeNotConnected:
        case ErrorOperationAborted:
        case ErrorIoPending:
            markBroken();
            break;
        default:
            break;
    }
    return code;
}

std::int32_t PipeStreamBase::readFrame(Buffer& buffer, std::int32_t timeoutMs) {
    const Deadline whole(timeoutMs);
    std::uint8_t field[4];
    std::size_t moved = 0;
    std::int32_t code = pipe.readExact(field, sizeof field, timeoutMs, moved);
    if (code != ResultSuccess) {
        if (moved > 0) {
            markBroken();
        }
        return code;
    }
    const std::uint32_t length = std::uint32_t{field[0]} | std::uint32_t{field[1]} << 8 |
                                 std::uint32_t{field[2]} << 16 | std::uint32_t{field[3]} << 24;
    // From here on the length field is consumed: any failure loses the frame
    // boundary for good.
    if (length > MaxFrameLength) {
        markBroken();
        return ErrorInvalidData;
    }
    Buffer payload;
    // Room is made as the bytes come, doubling: at most twice what arrived.
    const Deadline deadline = timeoutMs > 0 ? whole : Deadline(FramePayloadTimeoutMs);
    std::size_t received = 0;
    while (received < length) {
        const std::size_t next =
            std::min<std::size_t>(length, received == 0 ? FirstFrameChunk : received * 2);
        try {
            payload.resize(next);
        } catch (const std::bad_alloc&) {
            markBroken();
            return ErrorNotEnoughMemory;
        }
        const std::int32_t leftMs = std::max(1, deadline.remainingMs());
        code = pipe.readExact(payload.data() + received, next - received, leftMs, moved);
        received += moved;
        if (code != ResultSuccess) {
            markBroken();
            return code;
        }
    }
    buffer.swap(payload);
    return ResultSuccess;
}

std::int32_t PipeStreamBase::writeFrame(const Buffer& data, std::int32_t timeoutMs) {
    if (data.size() > UINT32_MAX) {
        return ErrorInvalidParameter;
    }
    const auto length = static_cast<std::uint32_t>(data.size());
    const std::uint8_t field[4] = {
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    // Where the backend allows it, the whole frame goes out in one transfer:
    // the length field on its own would cost a system call and wake the peer
    // for four bytes. Without memory for a big frame, it goes in two after all.
    const std::size_t frameSize = sizeof field + data.size();
    std::uint8_t small[kStackFrame];
    std::unique_ptr<std::uint8_t[]> large;
    const bool together = writesFrameInOneRequest();
    if (together && frameSize > sizeof small) {
        large.reset(new (std::nothrow) std::uint8_t[frameSize]);
    }
    std::uint8_t* frame = !together ? nullptr : frameSize <= sizeof small ? small : large.get();
    std::size_t moved = 0;
    std::int32_t code;
    if (frame == nullptr) {
        code = writeInTwo(pipe, field, data, timeoutMs, moved);
    } else {
        std::memcpy(frame, field, sizeof field);
        if (!data.empty()) {
            std::memcpy(frame + sizeof field, data.data(), data.size());
        }
        code = pipe.writeExact(frame, frameSize, timeoutMs, moved);
    }
    // Once any byte has moved, a failure leaves the peer inside a frame.
    if (code != ResultSuccess && moved > 0) {
        markBroken();
    }
    return code;
}

void PipeStreamBase::cancel() {
    pipe.cancel();
}

void PipeStreamBase::closePipe() {
    if (pipe.isOpen()) {
        pipe.close();
        state = State::Closed;
    }
}

namespace {

// Opens `stream` as a client and moves it to its working state, or yields null.
template <typename Stream>
std::shared_ptr<IStream> openStream(const std::wstring& pipeName, std::int32_t busyWaitMs) {
    try {
        auto stream = std::make_shared<Stream>(pipeName);
        if (!stream->openClient(busyWaitMs)) {
            return nullptr;
        }
        return stream;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

PipeInputStream::~PipeInputStream() {
    PipeStreamBase::cancel();
    closePipe();
}

bool PipeInputStream::openClient(std::int32_t busyWaitMs) {
    if (state != State::Unopened ||
        pipe.openClient(pipeName, PipeAccess::Read, busyWaitMs) != ResultSuccess) {
        return false;
    }
    state = State::Readable;
    return true;
}

std::int32_t PipeInputStream::read(Buffer& buffer, std::int32_t timeoutMs) {
    if (!prepareRead(timeoutMs)) {
        return ResultNotOpen;
    }
    return noteResult(readFrame(buffer, timeoutMs));
}

PipeOutputStream::~PipeOutputStream() {
    PipeStreamBase::cancel();
    closePipe();
}

bool PipeOutputStream::openClient(std::int32_t busyWaitMs) {
    if (state != State::Unopened ||
        pipe.openClient(pipeName, PipeAccess::Write, busyWaitMs) != ResultSuccess) {
        return false;
    }
    state = State::Writable;
    return true;
}

std::int32_t PipeOutputStream::write(const Buffer& data, std::int32_t timeoutMs) {
    if (!prepareWrite(timeoutMs)) {
        return ResultNotOpen;
    }
    return noteResult(writeFrame(data, timeoutMs));
}

void PipeOutputStream::flush() {
    if (pipe.isOpen()) {
        pipe.flush();
    }
}

std::shared_ptr<IStream> openInputStream(const std::wstring& pipeName, std::int32_t busyWaitMs) {
    return openStream<PipeInputStream>(pipeName, busyWaitMs);
}

std::shared_ptr<IStream> openOutputStream(const std::wstring& pipeName, std::int32_t busyWaitMs) {
    return openStream<PipeOutputStream>(pipeName, busyWaitMs);
}

}  // namespace sdk
