// What the web rig checks in every request before it acts: that it is meant
// for this server (the Host header: against DNS rebinding), that a change
// comes from the rig's own page (the Origin header), and that each value is
// one the host can take.
#pragma once

#include <optional>
#include <string>

namespace sdk::hostsim::web {

// Where the server listens: an IPv4 address and a port (0: any free one).
struct WebAddress {
    std::string host = "127.0.0.1";
    int port = 0;
};

// "[ADDR:]PORT", ADDR an IPv4 address or "localhost". False, with `error`.
bool parseWebAddress(const std::string& text, WebAddress& address, std::string& error);
bool isLoopback(const std::string& ipv4);

// The Host header names this server: the bound address (any loopback name
// when bound to loopback; any IP literal when bound to all addresses) and
// its port. A name that only resolves here, as in DNS rebinding, does not.
bool hostAllowed(const std::string& hostHeader, const std::string& boundHost, int port);
// A request that changes something: a browser's Origin must be this page's
// own ("http://" + the Host header), and Sec-Fetch-Site, when sent, must say
// the same. Programs that send neither (curl, tests) pass.
bool changeAllowed(const std::string& origin, const std::string& fetchSite,
                   const std::string& hostHeader);

// A whole decimal number within [0, max]; nothing else.
std::optional<int> parseBounded(const std::string& text, int max);
// A key name as the profile could have it: 1..32 printable ASCII characters
// without spaces.
bool plausibleKeyName(const std::string& text);
// A method name as requests carry it: 1..64 letters.
bool plausibleMethodName(const std::string& text);

}  // namespace sdk::hostsim::web
