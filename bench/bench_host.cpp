/*
 * Brings up one responder in a private temporary folder, then connects the library and the raw
 * client to it. Each step of start needs the one before, and the first failure ends it with a
 * message.
 */
#include "bench/bench_host.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "hexlume.h"

namespace sdk::bench {

BenchHost::~BenchHost() {
    if (!folder.empty()) {
        // With an error code, a failed removal is not thrown out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string BenchHost::start() {
    // A folder of our own, so that no other host on this machine answers.
    std::string pattern = "/tmp/hexlume-bench-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        return "cannot create a pipe folder";
    }
    // Kept at once, so the destructor removes the folder even if a later step fails.
    folder = name.data();
    ::setenv("HEXLUME_PIPE_DIR", folder.c_str(), 1);
    if (!responder.start(folder)) {
        return "cannot serve the pipes";
    }
    responder.setReply(payloadOf(handshakeReplyJson()));
    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    if (HexlumeGetLastError() != ErrSuccess || details.serverProtocolVersion != 16) {
        return "the handshake failed";
    }
    if (!raw.open(responder.rawReplyPath(), responder.rawRequestPath())) {
        return "the raw client cannot open its pipes";
    }
    return {};
}

}  // namespace sdk::bench
