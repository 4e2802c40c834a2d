// The floor of the round-trip benchmarks: a client with blocking sockets
// that writes a frame it was given in one write(2) and reads the reply's
// length field and payload with blocking read(2) into a reused buffer. It
// does no work of its own, so it pays only what the sockets and the
// responder cost.
#pragma once

#include <string>

#include "bench/plain_socket.h"

namespace sdk::bench {

class RawClient {
  public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // The library's order: replies first, then requests.
    bool open(const std::string& replyPath, const std::string& requestPath);

    // One frame out, one frame back; false on any failure.
    bool exchange(const Frame& frame);

    std::size_t replySize() const { return replyLength; }

  private:
    int requests = -1;
    int replies = -1;
    Frame reply = Frame(1 << 20);
    std::size_t replyLength = 0;
};

}  // namespace sdk::bench
