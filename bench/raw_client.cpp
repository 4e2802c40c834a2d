/*
 * Sends ready-made frames over one pipe and reads the replies from another. open must succeed
 * before the first exchange. Each exchange then writes the frame, reads the four-byte length and
 * reads that many bytes into a buffer kept for the next one.
 */
#include "bench/raw_client.h"

#include "transport/result_codes.h"

namespace sdk::bench {

namespace {
constexpr std::int32_t kTimeoutMs = 5000;
}

bool RawClient::open(const std::wstring& pipeName) {
    // The library's order: replies first, then requests.
    return replies.openClient(pipeName + L"_out", PipeAccess::Read, kTimeoutMs) == kResultSuccess &&
           requests.openClient(pipeName + L"_in", PipeAccess::Write, kTimeoutMs) == kResultSuccess;
}

bool RawClient::exchange(const Buffer& frame) {
    std::size_t moved = 0;
    if (requests.writeExact(frame.data(), frame.size(), kTimeoutMs, moved) != kResultSuccess) {
        return false;
    }
    std::uint8_t field[4];
    if (replies.readExact(field, sizeof field, kTimeoutMs, moved) != kResultSuccess) {
        return false;
    }
    const std::uint32_t length = std::uint32_t{field[0]} | std::uint32_t{field[1]} << 8 |
                                 std::uint32_t{field[2]} << 16 | std::uint32_t{field[3]} << 24;
    // The buffer grows but does not shrink, so bytes of a longer, earlier reply may follow this
    // one; replyLength marks where the current reply ends.
    if (length > reply.size()) {
        reply.resize(length);
    }
    replyLength = length;
    return replies.readExact(reply.data(), length, kTimeoutMs, moved) == kResultSuccess;
}

}  // namespace sdk::bench
