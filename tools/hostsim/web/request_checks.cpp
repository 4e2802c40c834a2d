/*
 * Tests addresses, headers and names by comparing text alone, without looking any name up.
 * parseBounded() reads the numbers; the IPv4 and port splitting build on it, and hostAllowed()
 * builds on those. changeAllowed() finds only that Origin and Host agree, so a change needs
 * hostAllowed() to have passed the same Host header as well.
 */
#include "hostsim/web/request_checks.h"

#include <cctype>
#include <vector>

namespace sdk::hostsim::web {
namespace {

bool parseIpv4(const std::string& text, std::vector<int>& parts) {
    parts.clear();
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? dot : dot - start);
        const std::optional<int> value = parseBounded(part, 255);
        // The length test refuses "0001", which parseBounded() would read as 1. A trailing dot
        // leaves an empty last part, which is refused too.
        if (!value || part.size() > 3)
            return false;
        parts.push_back(*value);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts.size() == 4;
}

bool isIpv4(const std::string& text) {
    std::vector<int> parts;
    return parseIpv4(text, parts);
}

// "name:port" split; false without a port.
bool splitHostPort(const std::string& text, std::string& host, int& port) {
    // The last colon splits, so "[::1]:8080" gives "[::1]" and 8080.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    const std::optional<int> value = parseBounded(text.substr(colon + 1), 65535);
    if (!value)
        return false;
    host = text.substr(0, colon);
    port = *value;
    return true;
}

}  // namespace

std::optional<int> parseBounded(const std::string& text, int max) {
    // Nine digits at most keep value below 1000000000, which fits a 32-bit long, so it cannot
    // overflow before it is compared with max.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max)
        return std::nullopt;
    return static_cast<int>(value);
}

bool parseWebAddress(const std::string& text, WebAddress& address, std::string& error) {
    std::string host = "127.0.0.1";
    std::string portText = text;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (host == "localhost")
            host = "127.0.0.1";
        if (!isIpv4(host)) {
            error = "'" + host + "' is not an IPv4 address";
            return false;
        }
    }
    const std::optional<int> port = parseBounded(portText, 65535);
    if (!port) {
        error = "'" + portText + "' is not a port (0..65535)";
        return false;
    }
    address.host = host;
    address.port = *port;
    return true;
}

bool isLoopback(const std::string& ipv4) {
    std::vector<int> parts;
    return parseIpv4(ipv4, parts) && parts[0] == 127;
}

bool hostAllowed(const std::string& hostHeader, const std::string& boundHost, int port) {
    std::string name;
    int named = 0;
    if (!splitHostPort(hostHeader, name, named) || named != port)
        return false;
    // Bound to loopback at port 8080, "localhost:8080" and "[::1]:8080" pass, while "localhost"
    // without a port was refused above.
    if (isLoopback(boundHost))
        return name == "localhost" || isLoopback(name) || name == "[::1]";
    if (boundHost == "0.0.0.0")
        return name == "localhost" || isIpv4(name);
    return name == boundHost;
}

bool changeAllowed(const std::string& origin, const std::string& fetchSite,
                   const std::string& hostHeader) {
    // "same-site", "cross-site" and "none" are refused here, even if Origin would match.
    if (!fetchSite.empty() && fetchSite != "same-origin")
        return false;
    return origin.empty() || origin == "http://" + hostHeader;
}

bool plausibleKeyName(const std::string& text) {
    if (text.empty() || text.size() > 32)
        return false;
    for (const char c : text) {
        // Bytes from 0x80 up fail whether char is signed (negative, so below a space) or unsigned
        // (above '~').
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

bool plausibleMethodName(const std::string& text) {
    if (text.empty() || text.size() > 64)
        return false;
    for (const char c : text) {
        // The cast matters: isalpha() is undefined for a negative char.
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

}  // namespace sdk::hostsim::web
