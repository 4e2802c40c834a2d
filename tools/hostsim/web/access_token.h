// The rig's per-run secret: 127.0.0.1 is open to every user of the machine,
// so only requests that carry the token the simulator printed may act.
#pragma once

#include <string>

namespace sdk::hostsim::web {

// Shorter ones are guessed too easily.
constexpr size_t kMinTokenLength = 16;
constexpr size_t kMaxTokenLength = 128;
// The header the page sends it in; the event stream, which cannot send
// headers, has it as this query parameter.
constexpr const char* kTokenHeader = "X-Hexlume-Token";
constexpr const char* kTokenParameter = "token";

// 128 bits from the OS's random source, as 32 hex digits.
std::string newAccessToken();
// One given by --web-token: kMinTokenLength..kMaxTokenLength characters that
// need no escaping in a URL. False, with `error`.
bool acceptableToken(const std::string& token, std::string& error);
// In time that depends on `expected`'s length only; never true when
// `expected` is empty.
bool tokenMatches(const std::string& given, const std::string& expected);

}  // namespace sdk::hostsim::web
