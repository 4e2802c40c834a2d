// Whole messages over a stream: readers and writers check the direction and
// leave the rest to the stream.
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
    virtual void cancel() = 0;
    virtual bool isBroken() = 0;
    virtual bool probe() { return false; }
};

class IBinaryWriter {
  public:
    virtual ~IBinaryWriter() = default;
    virtual std::int32_t write(const Buffer& data, std::int32_t timeoutMs) = 0;
    virtual void cancel() = 0;
    virtual bool isBroken() = 0;
    virtual void flush() = 0;
};

class BinaryReader : public IBinaryReader {
  public:
    explicit BinaryReader(std::shared_ptr<IStream> stream) : stream(std::move(stream)) {}

    std::int32_t read(Buffer& buffer, std::int32_t timeoutMs) override {
        if (!stream->prepareRead(timeoutMs)) {
            return ResultNotOpen;
        }
        return stream->read(buffer, timeoutMs);
    }
    void cancel() override { stream->cancel(); }
    bool isBroken() override { return stream->isBroken(); }
    bool probe() override { return stream->probe(); }

  private:
    std::shared_ptr<IStream> stream;
};

class BinaryWriter : public IBinaryWriter {
  public:
    explicit BinaryWriter(std::shared_ptr<IStream> stream) : stream(std::move(stream)) {}

    std::int32_t write(const Buffer& data, std::int32_t timeoutMs) override {
        if (!stream->prepareWrite(timeoutMs)) {
            return ResultNotOpen;
        }
        return stream->write(data, timeoutMs);
    }
    void cancel() override { stream->cancel(); }
    bool isBroken() override { return stream->isBroken(); }
    void flush() override { stream->flush(); }

  private:
    std::shared_ptr<IStream> stream;
};

}  // namespace sdk
