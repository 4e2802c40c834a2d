// The reference client of the round-trip benchmarks: it opens a client's
// request and reply pipes with the transport's own pipe ends, writes a frame
// it was given and reads the reply frame into a reused buffer. It does no
// work of its own, so it pays only what the pipes and the responder cost.
#pragma once

#include <cstdint>
#include <string>

#include "transport/istream.h"
#include "transport/pipe_os.h"

namespace sdk::bench {

class RawClient {
  public:
    bool open(const std::wstring& pipeName);

    // One frame out, one frame back; false on any failure.
    bool exchange(const Buffer& frame);

    // The payload of the last reply.
    const std::uint8_t* replyData() const { return reply.data(); }
    std::size_t replySize() const { return replyLength; }

  private:
    PipeEnd requests;
    PipeEnd replies;
    Buffer reply = Buffer(1 << 20);
    std::size_t replyLength = 0;
};

}  // namespace sdk::bench
