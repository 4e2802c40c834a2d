#include "transport/pipe_stream.h"

#include <new>

namespace sdk {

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
    try {
        payload.assign(length, 0);
    } catch (const std::bad_alloc&) {
        markBroken();
        return ErrorNotEnoughMemory;
    }
    code = pipe.readExact(payload.data(), payload.size(), timeoutMs, moved);
    if (code != ResultSuccess) {
        markBroken();
        return code;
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
    std::size_t moved = 0;
    std::int32_t code = pipe.writeExact(field, sizeof field, timeoutMs, moved);
    if (code != ResultSuccess) {
        if (moved > 0) {
            markBroken();
        }
        return code;
    }
    code = pipe.writeExact(data.data(), data.size(), timeoutMs, moved);
    if (code != ResultSuccess) {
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
