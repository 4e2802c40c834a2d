/*
 * Makes, checks and compares tokens as plain text; the three functions share no state.
 */
#include "hostsim/web/access_token.h"

#include <cctype>
#include <cstdint>
#include <random>

namespace sdk::hostsim::web {

std::string newAccessToken() {
    static const char kDigits[] = "0123456789abcdef";
    // The OS's source on Linux (getrandom, /dev/urandom) and MinGW (rand_s).
    std::random_device source;
    std::string token;
    for (int word = 0; word < 4; ++word) {
        // Four words of 32 bits give 4 * 8 = 32 digits, the lowest four bits first: 0x1234abcd
        // adds dcba4321.
        std::uint32_t bits = source();
        for (int digit = 0; digit < 8; ++digit, bits >>= 4)
            token += kDigits[bits & 0xf];
    }
    return token;
}

bool acceptableToken(const std::string& token, std::string& error) {
    if (token.size() < kMinTokenLength || token.size() > kMaxTokenLength) {
        error = "the token needs " + std::to_string(kMinTokenLength) + " to " +
                std::to_string(kMaxTokenLength) + " characters, not " +
                std::to_string(token.size());
        return false;
    }
    for (const char c : token) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' &&
            c != '~') {
            error = "the token takes letters, digits and - _ . ~ only";
            return false;
        }
    }
    return true;
}

bool tokenMatches(const std::string& given, const std::string& expected) {
    // Differences are gathered instead of ending the loop at the first one. A missing character
    // counts as 0; a longer text with the right beginning fails through the length bit set here.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char other = i < given.size() ? given[i] : 0;
        difference |= static_cast<unsigned char>(expected[i]) ^ other;
    }
    // Two empty texts show no difference, hence the second test.
    return difference == 0 && !expected.empty();
}

}  // namespace sdk::hostsim::web
