// Whole messages over a stream: readers and writers hand each message to
// the stream, which checks its direction and frames it.
#pragma once

#include <cstdint>
#include <memory>

#include "transport/istream.h"

namespace sdk {

class IBinaryReader {
  public:
    virtual ~IBinaryReader() = default;
    // One message; on 0 `buffer` holds its payload, otherwise it is unchanged.
    virtual std::int32_t read(Buffer& buffer, std::int32_t timeoutMs) = 0;
    // One message into a reused buffer; on failure its contents are unspecified.
    virtual std::int32_t readFrame(FrameBuffer& frame, std::int32_t timeoutMs) = 0;
    virtual void cancel() = 0;
    virtual bool isBroken() = 0;
    virtual bool probe() { return false; }
};

class IBinaryWriter {
  public:
    virtual ~IBinaryWriter() = default;
    virtual std::int32_t write(const Buffer& data, std::int32_t timeoutMs) = 0;
    // A frame whose length field is sealed.
    virtual std::int32_t writeFrame(const FrameBuffer& frame, std::int32_t timeoutMs) = 0;
    virtual void cancel() = 0;
    virtual bool isBroken() = 0;
    virtual void flush() = 0;
};

// A stream not open for the direction answers kResultNotOpen.
class BinaryReader : public IBinaryReader {
  public:
    explicit BinaryReader(std::shared_ptr<IStream> source) : stream(std::move(source)) {}

    std::int32_t read(Buffer& buffer, std::int32_t timeoutMs) override {
        return stream->read(buffer, timeoutMs);
    }
    std::int32_t readFrame(FrameBuffer& frame, std::int32_t timeoutMs) override {
        return stream->readFrame(frame, timeoutMs);
    }
    void cancel() override { stream->cancel(); }
    bool isBroken() override { return stream->isBroken(); }
    bool probe() override { return stream->probe(); }

  private:
    std::shared_ptr<IStream> stream;
};

class BinaryWriter : public IBinaryWriter {
  public:
    explicit BinaryWriter(std::shared_ptr<IStream> sink) : stream(std::move(sink)) {}

    std::int32_t write(const Buffer& data, std::int32_t timeoutMs) override {
        return stream->write(data, timeoutMs);
    }
    std::int32_t writeFrame(const FrameBuffer& frame, std::int32_t timeoutMs) override {
        return stream->writeFrame(frame, timeoutMs);
    }
    void cancel() override { stream->cancel(); }
    bool isBroken() override { return stream->isBroken(); }
    void flush() override { stream->flush(); }

  private:
    std::shared_ptr<IStream> stream;
};

}  // namespace sdk
