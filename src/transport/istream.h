// A byte stream that moves whole frames: one read or write carries one
// message, preceded on the wire by its length.
#pragma once

#include <cstdint>
#include <vector>

#include "transport/frame_buffer.h"
#include "transport/result_codes.h"

namespace sdk {

using Buffer = std::vector<std::uint8_t>;

// Time-outs are milliseconds; 0 or less waits without limit. Results are 0,
// kResultNotOpen or a Windows error code (result_codes.h).
class IStream {
  public:
    virtual ~IStream() = default;
    virtual void close() = 0;
    virtual bool prepareRead(std::int32_t timeoutMs) = 0;
    // Whether bytes wait to be read right now (never waits, takes nothing).
    virtual bool probe() { return false; }
    virtual bool prepareWrite(std::int32_t timeoutMs) = 0;
    // read and write check the stream's direction themselves: one that is not
    // open for it answers kResultNotOpen and does nothing.
    // On success `buffer` holds the payload; on failure it keeps its contents.
    virtual std::int32_t read(Buffer& buffer, std::int32_t timeoutMs) = 0;
    virtual std::int32_t write(const Buffer& data, std::int32_t timeoutMs) = 0;
    // The same into a buffer that is reused from frame to frame: on success
    // it holds the payload, on failure its contents are unspecified.
    virtual std::int32_t readFrame(FrameBuffer& frame, std::int32_t timeoutMs) = 0;
    // A frame whose length field is sealed (FrameBuffer::sealLength).
    virtual std::int32_t writeFrame(const FrameBuffer& frame, std::int32_t timeoutMs) = 0;
    // Ends a pending wait at once and every later one; bytes already in the
    // pipe can still be read. Safe from any thread.
    virtual void cancel() = 0;
    // Sticky: once the stream has seen its peer go (a time-out counts), it
    // stays broken. Safe from any thread.
    virtual bool isBroken() = 0;
    virtual void flush() {}
};

}  // namespace sdk
