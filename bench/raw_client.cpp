#include "bench/raw_client.h"

namespace sdk::bench {

RawClient::~RawClient() {
    closeSocket(requests);
    closeSocket(replies);
}

bool RawClient::open(const std::string& replyPath, const std::string& requestPath) {
    replies = connectTo(replyPath);
    requests = replies >= 0 ? connectTo(requestPath) : -1;
    return requests >= 0;
}

bool RawClient::exchange(const Frame& frame) {
    if (!writeAll(requests, frame.data(), frame.size())) {
        return false;
    }
    const long length = readFrame(replies, reply);
    replyLength = length < 0 ? 0 : static_cast<std::size_t>(length);
    return length >= 0;
}

}  // namespace sdk::bench
