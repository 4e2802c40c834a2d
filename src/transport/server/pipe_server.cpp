/*
 * Gives a host the serving end of one-way pipes, one stream per accepted client.
 * PipeServer::accept makes the stream, lets the listener put a client on its pipe and sets the
 * state that matches the direction. From then on every read and write takes ioMutex, checks
 * direction and state, and passes the outcome of the transfer through noteResult. Cancelling stays
 * outside that lock, because the transfer it has to end is the one holding it.
 */
#include "transport/server/pipe_server.h"

#include <new>

namespace sdk {

ServerStream::~ServerStream() {
    // Takes no lock: whoever drops the last reference must make sure that no other thread is still
    // inside a call on this stream.
    PipeStreamBase::cancel();
    closePipe();
}

void ServerStream::close() {
    // Has to come before the lock. A read without a time limit keeps ioMutex until it ends, so
    // locking first could wait for as long as the client stays silent.
    PipeStreamBase::cancel();
    std::lock_guard<std::mutex> lock(ioMutex);
    closePipe();
}

bool ServerStream::prepareRead(std::int32_t) {
    return direction == PipeDirection::ServerReads && isOpenFor(State::Readable);
}

bool ServerStream::prepareWrite(std::int32_t) {
    return direction == PipeDirection::ServerWrites && isOpenFor(State::Writable);
}

std::int32_t ServerStream::read(Buffer& buffer, std::int32_t timeoutMs) {
    std::lock_guard<std::mutex> lock(ioMutex);
    if (!prepareRead(timeoutMs)) {
        return kResultNotOpen;
    }
    return noteResult(receiveFrame(buffer, timeoutMs));
}

std::int32_t ServerStream::write(const Buffer& data, std::int32_t timeoutMs) {
    std::lock_guard<std::mutex> lock(ioMutex);
    if (!prepareWrite(timeoutMs)) {
        return kResultNotOpen;
    }
    return noteResult(sendFrame(data, timeoutMs));
}

std::int32_t ServerStream::readFrame(FrameBuffer& frame, std::int32_t timeoutMs) {
    std::lock_guard<std::mutex> lock(ioMutex);
    if (!prepareRead(timeoutMs)) {
        return kResultNotOpen;
    }
    return noteResult(receiveFrame(frame, timeoutMs));
}

std::int32_t ServerStream::writeFrame(const FrameBuffer& frame, std::int32_t timeoutMs) {
    std::lock_guard<std::mutex> lock(ioMutex);
    if (!prepareWrite(timeoutMs)) {
        return kResultNotOpen;
    }
    return noteResult(sendFrame(frame, timeoutMs));
}

void ServerStream::flush() {
    std::lock_guard<std::mutex> lock(ioMutex);
    if (pipe.isOpen()) {
        pipe.flush();
    }
}

std::int32_t ServerStream::writeRaw(const void* data, std::size_t size, std::int32_t timeoutMs) {
    std::lock_guard<std::mutex> lock(ioMutex);
    if (!prepareWrite(timeoutMs)) {
        return kResultNotOpen;
    }
    // Needed by the pipe call but dropped afterwards: a transfer cut short shows only in the
    // result code, not in a byte count.
    std::size_t moved = 0;
    return noteResult(pipe.writeExact(data, size, timeoutMs, moved));
}

std::int32_t ServerStream::readRaw(void* data, std::size_t size, std::int32_t timeoutMs) {
    std::lock_guard<std::mutex> lock(ioMutex);
    if (!prepareRead(timeoutMs)) {
        return kResultNotOpen;
    }
    std::size_t moved = 0;
    return noteResult(pipe.readExact(data, size, timeoutMs, moved));
}

std::unique_ptr<PipeServer> PipeServer::listen(const std::wstring& pipeName,
                                               PipeDirection direction, int maxPending) {
    const PipeAccess access =
        direction == PipeDirection::ServerReads ? PipeAccess::Read : PipeAccess::Write;
    try {
        auto listener = PipeListener::create(pipeName, access, maxPending);
        if (!listener) {
            return nullptr;
        }
        return std::unique_ptr<PipeServer>(new PipeServer(std::move(listener), direction));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

PipeServer::~PipeServer() = default;

std::shared_ptr<ServerStream> PipeServer::accept(std::int32_t timeoutMs,
                                                 std::uint32_t* peerProcessId,
                                                 std::int32_t* result) {
    if (peerProcessId) {
        *peerProcessId = 0;
    }
    std::int32_t ignored = 0;
    // Always bound to something, so the paths below can set a code without testing for null.
    std::int32_t& code = result ? *result : ignored;
    try {
        // Made before a client is taken, so that running out of memory here cannot lose one
        // already handed over.
        auto stream = std::make_shared<ServerStream>(direction);
        code = listener->accept(stream->pipe, timeoutMs, peerProcessId);
        if (code != kResultSuccess) {
            return nullptr;
        }
        stream->state = direction == PipeDirection::ServerReads ? PipeStreamBase::State::Readable
                                                                : PipeStreamBase::State::Writable;
        return stream;
    } catch (const std::bad_alloc&) {
        code = kErrorNotEnoughMemory;
        return nullptr;
    }
}

void PipeServer::cancel() {
    listener->cancel();
}

}  // namespace sdk
