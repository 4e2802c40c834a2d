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

// The 4-byte length field and the payload as two write requests; `moved`
// counts both.
std::int32_t writeInTwo(PipeEnd& pipe, const std::uint8_t* field, const std::uint8_t* payload,
                        std::size_t size, std::int32_t timeoutMs, std::size_t& moved) {
    std::int32_t code = pipe.writeExact(field, 4, timeoutMs, moved);
    if (code != kResultSuccess) {
        return code;
    }
    std::size_t payloadMoved = 0;
    code = pipe.writeExact(payload, size, timeoutMs, payloadMoved);
    moved += payloadMoved;
    return code;
}

}  // namespace

PipeStreamBase::~PipeStreamBase() {
    cancel();
}

std::int32_t PipeStreamBase::noteResult(std::int32_t code) {
    switch (code) {
        case kErrorBrokenPipe:
        case kErrorNoData:
        case kErrorPipeNotConnected:
        case kErrorOperationAborted:
        case kErrorIoPending:
            markBroken();
            break;
        default:
            break;
    }
    return code;
}

namespace {

// Room for a payload of `size` bytes, the first `kept` of which stay. A
// Buffer is zero-filled as it grows; a FrameBuffer is not.
bool makeRoom(Buffer& payload, std::size_t size, std::size_t) {
    try {
        payload.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool makeRoom(FrameBuffer& payload, std::size_t size, std::size_t kept) {
    payload.setSize(kept);
    if (!payload.tryReserve(size)) {
        return false;
    }
    payload.setSize(size);
    return true;
}

std::uint8_t* bytesOf(Buffer& payload) {
    return payload.data();
}

std::uint8_t* bytesOf(FrameBuffer& payload) {
    return payload.payload();
}

std::uint32_t lengthOf(const std::uint8_t* field) {
    return std::uint32_t{field[0]} | std::uint32_t{field[1]} << 8 | std::uint32_t{field[2]} << 16 |
           std::uint32_t{field[3]} << 24;
}

}  // namespace

template <typename Payload>
std::int32_t PipeStreamBase::receiveRest(Payload& payload, std::uint32_t length,
                                         std::size_t received, std::int32_t timeoutMs,
                                         const Deadline& whole) {
    // From here on the length field is consumed: any failure loses the frame
    // boundary for good.
    if (length > kMaxFrameLength) {
        markBroken();
        return kErrorInvalidData;
    }
    // Room is made as the bytes come, doubling: at most twice what arrived.
    const Deadline deadline = timeoutMs > 0 ? whole : Deadline(kFramePayloadTimeoutMs);
    while (received < length) {
        const std::size_t next =
            std::min<std::size_t>(length, std::max(kFirstFrameChunk, received * 2));
        if (!makeRoom(payload, next, received)) {
            markBroken();
            return kErrorNotEnoughMemory;
        }
        const std::int32_t leftMs = std::max(1, deadline.remainingMs());
        std::size_t moved = 0;
        const std::int32_t code =
            pipe.readExact(bytesOf(payload) + received, next - received, leftMs, moved);
        received += moved;
        if (code != kResultSuccess) {
            markBroken();
            return code;
        }
    }
    return kResultSuccess;
}

std::int32_t PipeStreamBase::receiveFrame(Buffer& buffer, std::int32_t timeoutMs) {
    const Deadline whole(timeoutMs);
    std::uint8_t field[4];
    std::size_t moved = 0;
    std::int32_t code = pipe.readExact(field, sizeof field, timeoutMs, moved);
    if (code != kResultSuccess) {
        if (moved > 0) {
            markBroken();
        }
        return code;
    }
    // A fresh buffer, so that a failure leaves the caller's as it was.
    Buffer payload;
    code = receiveRest(payload, lengthOf(field), 0, timeoutMs, whole);
    if (code == kResultSuccess) {
        buffer.swap(payload);
    }
    return code;
}

std::int32_t PipeStreamBase::receiveFrame(FrameBuffer& frame, std::int32_t timeoutMs) {
    return receiveInto(frame, false, timeoutMs);
}

std::int32_t PipeStreamBase::receiveAnswer(FrameBuffer& frame, std::int32_t timeoutMs) {
    return receiveInto(frame, true, timeoutMs);
}

std::int32_t PipeStreamBase::receiveInto(FrameBuffer& frame, bool greedy, std::int32_t timeoutMs) {
    frame.clear();
    if (!frame.tryReserve(greedy ? std::max(frame.capacity(), kFirstFrameRead) : 0)) {
        return kErrorNotEnoughMemory;
    }
    // Greedy: the length field and as much of the payload as has come, in
    // one receive where the backend can; most frames fit the room the buffer
    // keeps from frame to frame.
    std::size_t moved = 0;
    const std::int32_t code =
        greedy ? pipe.readSome(frame.frame(), FrameBuffer::kLengthField,
                               FrameBuffer::kLengthField + frame.capacity(), timeoutMs, moved)
               : pipe.readExact(frame.frame(), FrameBuffer::kLengthField, timeoutMs, moved);
    if (code != kResultSuccess) {
        if (moved > 0) {
            markBroken();
        }
        return code;
    }
    const std::uint32_t length = lengthOf(frame.frame());
    std::size_t received = moved - FrameBuffer::kLengthField;
    if (received > length) {
        // Bytes beyond this frame came with it: the next frame's read must
        // not miss them.
        takenAhead.store(true);
        received = length;
    }
    frame.setSize(received);
    if (received == length && length <= kMaxFrameLength) {
        return kResultSuccess;  // the usual frame: no clock read for the rest
    }
    // A frame that came in part: the time-out now bounds the wait for the
    // rest, as it bounded the wait for the frame to begin.
    return receiveRest(frame, length, received, timeoutMs, Deadline(timeoutMs));
}

std::int32_t PipeStreamBase::sendFrame(const Buffer& data, std::int32_t timeoutMs) {
    if (data.size() > UINT32_MAX) {
        return kErrorInvalidParameter;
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
        code = writeInTwo(pipe, field, data.data(), data.size(), timeoutMs, moved);
    } else {
        std::memcpy(frame, field, sizeof field);
        if (!data.empty()) {
            std::memcpy(frame + sizeof field, data.data(), data.size());
        }
        code = pipe.writeExact(frame, frameSize, timeoutMs, moved);
    }
    // Once any byte has moved, a failure leaves the peer inside a frame.
    if (code != kResultSuccess && moved > 0) {
        markBroken();
    }
    return code;
}

std::int32_t PipeStreamBase::sendFrame(const FrameBuffer& frame, std::int32_t timeoutMs) {
    if (frame.size() > UINT32_MAX) {
        return kErrorInvalidParameter;
    }
    // The length field sits in front of the payload: one transfer where the
    // backend allows it, else the field and the payload one after the other.
    std::size_t moved = 0;
    const std::int32_t code =
        writesFrameInOneRequest()
            ? pipe.writeExact(frame.frame(), frame.frameSize(), timeoutMs, moved)
            : writeInTwo(pipe, frame.frame(), frame.payload(), frame.size(), timeoutMs, moved);
    if (code != kResultSuccess && moved > 0) {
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
        pipe.openClient(pipeName, PipeAccess::Read, busyWaitMs) != kResultSuccess) {
        return false;
    }
    state = State::Readable;
    return true;
}

std::int32_t PipeInputStream::read(Buffer& buffer, std::int32_t timeoutMs) {
    if (!prepareRead(timeoutMs)) {
        return kResultNotOpen;
    }
    return noteResult(receiveFrame(buffer, timeoutMs));
}

std::int32_t PipeInputStream::readFrame(FrameBuffer& frame, std::int32_t timeoutMs) {
    if (!prepareRead(timeoutMs)) {
        return kResultNotOpen;
    }
    return noteResult(receiveAnswer(frame, timeoutMs));
}

PipeOutputStream::~PipeOutputStream() {
    PipeStreamBase::cancel();
    closePipe();
}

bool PipeOutputStream::openClient(std::int32_t busyWaitMs) {
    if (state != State::Unopened ||
        pipe.openClient(pipeName, PipeAccess::Write, busyWaitMs) != kResultSuccess) {
        return false;
    }
    state = State::Writable;
    return true;
}

std::int32_t PipeOutputStream::write(const Buffer& data, std::int32_t timeoutMs) {
    if (!prepareWrite(timeoutMs)) {
        return kResultNotOpen;
    }
    return noteResult(sendFrame(data, timeoutMs));
}

std::int32_t PipeOutputStream::writeFrame(const FrameBuffer& frame, std::int32_t timeoutMs) {
    if (!prepareWrite(timeoutMs)) {
        return kResultNotOpen;
    }
    return noteResult(sendFrame(frame, timeoutMs));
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
