#include "api/plain_request.h"

#include <charconv>
#include <cstring>

#include "api/envelope.h"
#include "json/json.h"

namespace sdk {
namespace {

// A stand-in that the writer leaves as it is, as a quoted text.
constexpr const char* kValueMark = "@value@";

}  // namespace

PlainRequest::PlainRequest(const char* methodName)
    : head_(buildRequest(methodName).toString()), hasValue_(false) {}

PlainRequest::PlainRequest(const char* methodName, const char* key) : hasValue_(true) {
    Json params;
    params[key] = Json(kValueMark);
    const std::string text = buildRequest(methodName, std::move(params)).toString();
    // The quotes around the mark go: the number is written bare.
    const std::size_t at = text.find(kValueMark) - 1;
    head_ = text.substr(0, at);
    tail_ = text.substr(at + std::strlen(kValueMark) + 2);
}

void PlainRequest::put(FrameBuffer& out, int32_t value) const {
    // The zero byte that the connection adds comes without another move.
    char* begin = out.grow(head_.size() + 11 + tail_.size() + 1);
    char* end = begin;
    std::memcpy(end, head_.data(), head_.size());
    end += head_.size();
    if (hasValue_) {
        end = std::to_chars(end, end + 11, value).ptr;
        std::memcpy(end, tail_.data(), tail_.size());
        end += tail_.size();
    }
    out.commit(static_cast<std::size_t>(end - begin));
}

}  // namespace sdk
