/*
 * Turns raw bytes into a readable quoted literal, and a non-empty failure text into a message on
 * stderr followed by an abort.
 */
#include "checks/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace sdk::fuzz {

std::string showBytes(const std::string& bytes) {
    constexpr std::size_t kShown = 200;
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        // Unsigned, so that byte 0xff prints as \xff instead of being widened as a negative
        // number.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    out += '"';
    // Gives the full size: 250 bytes show the first 200, then "(250 bytes)".
    if (bytes.size() > kShown) {
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return out;
}

int abortOnFailure(const std::string& failure) {
    if (failure.empty()) {
        return 0;
    }
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::abort();
}

}  // namespace sdk::fuzz
