// Requests without params, or with one integer param, put straight into a
// frame: the text around the value is cut once from the JSON writer's own
// text for the same request, so the two cannot drift apart.
#pragma once

#include <cstdint>
#include <string>

#include "transport/frame_buffer.h"

namespace sdk {

class PlainRequest {
  public:
    // buildRequest(methodName).
    explicit PlainRequest(const char* methodName);
    // buildRequest(methodName, {key: value}) for any int32 value.
    PlainRequest(const char* methodName, const char* key);

    // The request's text appended to `out`'s payload (`value` ignored
    // without a key). Throws std::bad_alloc.
    void put(FrameBuffer& out, int32_t value = 0) const;

  private:
    std::string head_;
    std::string tail_;
    bool hasValue_;
};

}  // namespace sdk
