// Framed byte streams over pipes: the client streams that the connection
// opens, and the base that server streams share with them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/deadline.h"
#include "transport/istream.h"
#include "transport/pipe_os.h"

namespace sdk {

// The peer chooses the length field; anything larger is refused unallocated.
constexpr std::uint32_t kMaxFrameLength = 64u * 1024u * 1024u;

// A frame's payload buffer starts at most this big and then grows with the
// bytes that actually arrive, so a length field followed by silence costs
// what arrived, not what was announced.
constexpr std::size_t kFirstFrameChunk = 256u * 1024u;

// The least room a reused frame buffer offers its first receive.
constexpr std::size_t kFirstFrameRead = 16u * 1024u;

// Once a length field has arrived, its payload must follow within this time,
// also on a read without time-out: a peer that announces a frame and falls
// silent leaves the stream broken instead of stuck for ever.
constexpr std::int32_t kFramePayloadTimeoutMs = 5000;

// The frame steps, the sticky broken flag and cancellation, shared by every
// pipe stream. Subclasses decide the direction.
class PipeStreamBase {
  public:
    enum class State { Unopened, Readable, Writable, Closed };

    PipeStreamBase() = default;
    virtual ~PipeStreamBase();
    PipeStreamBase(const PipeStreamBase&) = delete;
    PipeStreamBase& operator=(const PipeStreamBase&) = delete;

    virtual void cancel();

  protected:
    // One frame: the 4-byte little-endian length, then the payload. A failure
    // after part of a frame has moved leaves the stream out of step with its
    // peer, so it marks the stream broken whatever the code.
    std::int32_t receiveFrame(Buffer& buffer, std::int32_t timeoutMs);
    // Into a reused buffer, the time-out bounds the wait for the frame to
    // begin and, for a frame that comes in parts, again the wait for the
    // rest: the usual frame then costs no clock read.
    std::int32_t receiveFrame(FrameBuffer& frame, std::int32_t timeoutMs);
    // For a peer that answers each request with one frame: takes whatever
    // has come, in as few requests as the backend can. Bytes beyond the
    // frame cannot be anyone's answer: they are dropped, and the stream
    // reports bytes waiting from then on (tookBytesAhead).
    std::int32_t receiveAnswer(FrameBuffer& frame, std::int32_t timeoutMs);
    std::int32_t sendFrame(const Buffer& data, std::int32_t timeoutMs);
    std::int32_t sendFrame(const FrameBuffer& frame, std::int32_t timeoutMs);

    // Sets the broken flag for the codes that mean the peer is gone (a
    // time-out included) and hands the code back.
    std::int32_t noteResult(std::int32_t code);
    void markBroken() { broken.store(true); }
    bool brokenFlag() const { return broken.load(); }
    bool isOpenFor(State wanted) const { return state == wanted && pipe.isOpen(); }
    void closePipe();

    State state = State::Unopened;
    PipeEnd pipe;

    // Whether a receive into a reused buffer took bytes beyond its frame.
    bool tookBytesAhead() const { return takenAhead.load(); }

  private:
    std::int32_t receiveInto(FrameBuffer& frame, bool greedy, std::int32_t timeoutMs);
    // The payload after its length field, `received` bytes of it already in
    // place.
    template <typename Payload>
    std::int32_t receiveRest(Payload& payload, std::uint32_t length, std::size_t received,
                             std::int32_t timeoutMs, const Deadline& whole);

    std::atomic<bool> broken{false};
    std::atomic<bool> takenAhead{false};
};

class PipeInputStream : public PipeStreamBase, public IStream {
  public:
    explicit PipeInputStream(std::wstring name) : pipeName(std::move(name)) {}
    ~PipeInputStream() override;

    bool openClient(std::int32_t busyWaitMs);

    void close() override { closePipe(); }
    bool prepareRead(std::int32_t) override { return isOpenFor(State::Readable); }
    bool probe() override {
        return isOpenFor(State::Readable) && (tookBytesAhead() || pipe.hasBytesWaiting());
    }
    bool prepareWrite(std::int32_t) override { return false; }
    std::int32_t read(Buffer& buffer, std::int32_t timeoutMs) override;
    std::int32_t readFrame(FrameBuffer& frame, std::int32_t timeoutMs) override;
    std::int32_t write(const Buffer&, std::int32_t) override { return kResultNotOpen; }
    std::int32_t writeFrame(const FrameBuffer&, std::int32_t) override { return kResultNotOpen; }
    void cancel() override { PipeStreamBase::cancel(); }
    bool isBroken() override { return brokenFlag(); }

  private:
    std::wstring pipeName;
};

class PipeOutputStream : public PipeStreamBase, public IStream {
  public:
    explicit PipeOutputStream(std::wstring name) : pipeName(std::move(name)) {}
    ~PipeOutputStream() override;

    bool openClient(std::int32_t busyWaitMs);

    void close() override { closePipe(); }
    bool prepareRead(std::int32_t) override { return false; }
    bool prepareWrite(std::int32_t) override { return isOpenFor(State::Writable); }
    std::int32_t read(Buffer&, std::int32_t) override { return kResultNotOpen; }
    std::int32_t readFrame(FrameBuffer&, std::int32_t) override { return kResultNotOpen; }
    std::int32_t write(const Buffer& data, std::int32_t timeoutMs) override;
    std::int32_t writeFrame(const FrameBuffer& frame, std::int32_t timeoutMs) override;
    void cancel() override { PipeStreamBase::cancel(); }
    bool isBroken() override { return brokenFlag(); }
    void flush() override;

  private:
    std::wstring pipeName;
};

// The client end of a pipe that a host serves, or null when it cannot be
// opened. A busy pipe is waited for up to `busyWaitMs` per attempt.
std::shared_ptr<IStream> openInputStream(const std::wstring& pipeName, std::int32_t busyWaitMs);
std::shared_ptr<IStream> openOutputStream(const std::wstring& pipeName, std::int32_t busyWaitMs);

}  // namespace sdk
