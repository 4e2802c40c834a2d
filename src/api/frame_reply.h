// A reply whose bytes the connection hands over rather than copies, for
// answers large enough that the copy shows: the positions.
#pragma once

#include <string_view>

#include "transport/frame_buffer.h"

namespace sdk {

// call(request, ReplyError::Success) for a request already written into a
// frame: the last error is ErrSuccess when a reply came, else
// ErrHostUnreachable.
class FrameReply {
  public:
    explicit FrameReply(FrameBuffer& request);

    bool received() const { return !frame_.empty(); }
    // The payload, its zero byte included; valid while the reply is.
    std::string_view text() const {
        return std::string_view(reinterpret_cast<const char*>(frame_.payload()), frame_.size());
    }

  private:
    FrameBuffer frame_;
};

}  // namespace sdk
