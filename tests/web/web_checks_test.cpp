// What the web rig takes from outside before it acts: addresses, Host and
// Origin headers, and each action's parameters.
#include <gtest/gtest.h>

#include "hostsim/web/access_token.h"
#include "hostsim/web/request_checks.h"
#include "hostsim/web/web_actions.h"

namespace sdk::hostsim::web {
namespace {

TEST(WebAddressTest, PortAloneIsLoopbackAndAddressesAreIpv4Only) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"0", true, "127.0.0.1", 0},
        {"localhost:9", true, "127.0.0.1", 9},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"192.168.1.20:65535", true, "192.168.1.20", 65535},
        {"65536", false, "", 0},
        {"-1", false, "", 0},
        {"80x", false, "", 0},
        {"", false, "", 0},
        {"example.com:80", false, "", 0},
        {"256.1.1.1:80", false, "", 0},
        {"1.2.3:80", false, "", 0},
        {"[::1]:80", false, "", 0},
        {"1.2.3.4:", false, "", 0},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so an error text left by an earlier row cannot satisfy the check on
        // a later refusal.
        WebAddress address;
        std::string error;
        EXPECT_EQ(parseWebAddress(c.text, address, error), c.ok) << c.text;
        // Only accepted texts have their address compared. The empty host and port 0 in the
        // refused rows are fillers, so nothing here fixes what `address` holds after a failure.
        if (c.ok) {
            EXPECT_EQ(address.host, c.host) << c.text;
            EXPECT_EQ(address.port, c.port) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

// The near misses differ from the token in its last character, its first, its letter case or its
// length by one. An empty expected token matches nothing, not even an empty given one.
TEST(WebTokenTest, OnlyTheWholeTokenMatches) {
    struct Case {
        // A std::string and not a C string, because one row carries a zero byte at its end and a C
        // string would be cut there.
        std::string given;
        std::string expected;
        bool matches;
    };
    const std::string token = "5f0c9a1e7d3b2a4c";
    const Case cases[] = {
        {token, token, true},
        {"5f0c9a1e7d3b2a4d", token, false},
        {"6f0c9a1e7d3b2a4c", token, false},
        {"5F0C9A1E7D3B2A4C", token, false},
        {token.substr(0, 15), token, false},
        {token + "0", token, false},
        // Bytes past the end of a shorter one compare as zero: a longer
        // given one with a zero there still fails on its length.
        {token + std::string(1, '\0'), token, false},
        {"", token, false},
        {token, "", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenMatches(c.given, c.expected), c.matches) << c.given << " / " << c.expected;
}

// The length limits are inclusive: 16 and 128 characters pass, 15 and 129 do not. The rows with a
// space, &, %, # or a non-ASCII letter are 17 bytes long, so it is the character that gets them
// refused and not the length. Those characters would need escaping in a URL query, where the token
// also travels.
TEST(WebTokenTest, GivenTokensNeedLengthAndUrlSafeCharacters) {
    struct Case {
        std::string token;
        bool ok;
    };
    const Case cases[] = {
        {"", false},
        {std::string(15, 'a'), false},
        {std::string(16, 'a'), true},
        {std::string(128, 'Z'), true},
        {std::string(129, 'Z'), false},
        {"abc-DEF_123.xyz~9", true},
        {"abcdefgh ijklmnop", false},
        {"abcdefgh&ijklmnop", false},
        {"abcdefgh%20klmnop", false},
        {"abcdefgh#ijklmnop", false},
        {"abcdefgh\xc3\xa9ijklmno", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(acceptableToken(c.token, error), c.ok) << c.token;
        // The error text is empty exactly when the token is accepted, so a caller can count on a
        // reason for each refusal.
        EXPECT_EQ(error.empty(), c.ok) << c.token << ": " << error;
    }
}

TEST(WebTokenTest, NewTokensAre128RandomBitsInHex) {
    const std::string first = newAccessToken();
    const std::string second = newAccessToken();
    // 128 bits at four bits per hex digit make 32 characters. That lies between the 16 and 128
    // that acceptableToken() takes, so a generated token passes the same check as one given by the
    // user.
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    std::string error;
    EXPECT_TRUE(acceptableToken(first, error)) << error;
    // Two independent 128-bit draws practically never coincide, so a failure here points to a
    // source that repeats itself.
    EXPECT_NE(first, second);
}

TEST(WebHostHeaderTest, OnlyThisServersOwnNamesPass) {
    struct Case {
        const char* header;
        const char* bound;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1:5000", "127.0.0.1", true},
        {"localhost:5000", "127.0.0.1", true},
        {"[::1]:5000", "127.0.0.1", true},
        {"127.0.0.2:5000", "127.0.0.1", true},
        // DNS rebinding: a name of the attacker's that resolves here.
        {"rebind.example:5000", "127.0.0.1", false},
        {"127.0.0.1:5001", "127.0.0.1", false},
        {"127.0.0.1", "127.0.0.1", false},
        {"", "127.0.0.1", false},
        {"192.168.1.20:5000", "192.168.1.20", true},
        {"localhost:5000", "192.168.1.20", false},
        {"10.0.0.1:5000", "0.0.0.0", true},
        {"host.example:5000", "0.0.0.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostAllowed(c.header, c.bound, 5000), c.allowed) << c.header << " " << c.bound;
}

TEST(WebOriginTest, ChangesComeFromThePagesOwnOriginOrFromNoBrowser) {
    const std::string host = "127.0.0.1:5000";
    EXPECT_TRUE(changeAllowed("", "", host));
    EXPECT_TRUE(changeAllowed("http://127.0.0.1:5000", "same-origin", host));
    EXPECT_FALSE(changeAllowed("http://evil.example", "", host));
    EXPECT_FALSE(changeAllowed("http://127.0.0.1:5001", "", host));
    EXPECT_FALSE(changeAllowed("https://127.0.0.1:5000", "", host));
    EXPECT_FALSE(changeAllowed("null", "", host));
    EXPECT_FALSE(changeAllowed("http://localhost:5000", "", host));
    EXPECT_FALSE(changeAllowed("", "cross-site", host));
    EXPECT_FALSE(changeAllowed("", "same-site", host));
}

// The bound itself is allowed, and leading zeros do not mean octal: "007" gives 7. Signs, spaces,
// fractions and hex yield an empty optional. So does 99999999999999, which does not fit a 32-bit
// int and must not wrap round to a small number.
TEST(WebBoundedNumberTest, WholeDecimalsWithinTheBoundOnly) {
    EXPECT_EQ(parseBounded("0", 5), 0);
    EXPECT_EQ(parseBounded("5", 5), 5);
    EXPECT_EQ(parseBounded("007", 10), 7);
    for (const char* bad : {"6", "", "-1", "+1", "1.0", "0x1", " 1", "1 ", "99999999999999"})
        EXPECT_FALSE(parseBounded(bad, 5).has_value()) << bad;
}

// Parses against the default device model with no host or server running, so a failure here lies
// in the parameter checks alone.
class WebActionTest : public ::testing::Test {
  protected:
    ParsedAction parse(const std::string& action, ActionParams params) {
        return parseAction(action, params, model);
    }
    DeviceModel model = defaultDeviceModel();
};

TEST_F(WebActionTest, EachActionBecomesTheConsolesCommand) {
    // Each ASSERT on `command` comes before it is dereferenced, since a refused action leaves it
    // empty and fills `error` instead.
    ParsedAction key = parse("key", {{"device", "0"}, {"key", "Esc"}, {"state", "down"}});
    ASSERT_TRUE(key.command) << key.error;
    EXPECT_EQ(key.command->kind, CommandKind::Key);
    EXPECT_EQ(key.command->key, "Esc");
    EXPECT_TRUE(key.command->pressed);
    EXPECT_EQ(key.command->device, 0);

    ParsedAction unplug = parse("unplug", {{"device", "2"}});
    ASSERT_TRUE(unplug.command);
    EXPECT_EQ(unplug.command->kind, CommandKind::Unplug);
    EXPECT_EQ(unplug.command->device, 2);
    EXPECT_EQ(parse("plug", {{"device", "1"}}).command->kind, CommandKind::Plug);

    // Every optional filter is given at once. The word "forever" becomes kForever, and the method
    // "X" shows that a method name need not be one the host knows.
    ParsedAction fault = parse("fault", {{"kind", "delay"},
                                         {"ms", "1500"},
                                         {"client", "3"},
                                         {"method", "X"},
                                         {"count", "forever"}});
    ASSERT_TRUE(fault.command) << fault.error;
    EXPECT_EQ(fault.command->kind, CommandKind::Fault);
    EXPECT_EQ(fault.command->fault.kind, FaultKind::Delay);
    EXPECT_EQ(fault.command->fault.delayMs, 1500);
    EXPECT_EQ(fault.command->fault.client, 3);
    EXPECT_EQ(fault.command->fault.method, "X");
    EXPECT_EQ(fault.command->fault.count, kForever);
    EXPECT_EQ(parse("fault", {{"kind", "clear"}}).command->kind, CommandKind::ClearFaults);
    // The kind alone is enough here: client, method and count may be left out, and only some
    // kinds, such as delay, need a time.
    EXPECT_EQ(parse("fault", {{"kind", "clientid-silent"}}).command->fault.kind,
              FaultKind::ClientIdSilent);

    ParsedAction restart = parse("restart", {{"ms", "250"}});
    ASSERT_TRUE(restart.command);
    EXPECT_EQ(restart.command->kind, CommandKind::Restart);
    // A restart carries its milliseconds in `number`, while a delay fault carries them in
    // `fault.delayMs`.
    EXPECT_EQ(restart.command->number, 250);
}

// Most rows spoil a good request in one place. Esc passes on device 0 but not on device 1, so keys
// are checked against the device named. A repeated parameter and an unknown one are refused rather
// than ignored, and a missing one gets no default where the action needs it.
TEST_F(WebActionTest, RefusesWhatTheHostCouldNotTake) {
    struct Case {
        const char* action;
        ActionParams params;
    };
    const std::string longName(4000, 'A');
    const Case cases[] = {
        {"sleep", {{"ms", "1"}}},
        {"quit", {}},
        {"", {}},
        {"key", {{"device", "0"}, {"key", "Esc"}}},
        {"key", {{"device", "0"}, {"key", "Esc"}, {"state", "sideways"}}},
        {"key", {{"device", "3"}, {"key", "Esc"}, {"state", "down"}}},
        {"key", {{"device", "-1"}, {"key", "Esc"}, {"state", "down"}}},
        {"key", {{"device", "1"}, {"key", "Esc"}, {"state", "down"}}},
        {"key", {{"device", "0"}, {"key", "NoSuchKey"}, {"state", "down"}}},
        {"key", {{"device", "0"}, {"key", "Esc down"}, {"state", "down"}}},
        {"key", {{"device", "0"}, {"key", longName}, {"state", "down"}}},
        {"key", {{"device", "0"}, {"key", "Esc\n"}, {"state", "down"}}},
        {"key", {{"device", "0"}, {"key", "Esc"}, {"state", "down"}, {"state", "up"}}},
        {"key", {{"device", "0"}, {"key", "Esc"}, {"state", "down"}, {"extra", "1"}}},
        {"unplug", {}},
        {"unplug", {{"device", "0x1"}}},
        {"unplug", {{"device", "99999999999"}}},
        {"fault", {}},
        {"fault", {{"kind", "explode"}}},
        {"fault", {{"kind", "delay"}}},
        {"fault", {{"kind", "delay"}, {"ms", "60001"}}},
        {"fault", {{"kind", "drop"}, {"count", "0"}}},
        {"fault", {{"kind", "drop"}, {"count", "1001"}}},
        {"fault", {{"kind", "drop"}, {"method", "Set Leds"}}},
        {"fault", {{"kind", "drop"}, {"client", "x"}}},
        {"restart", {{"ms", "10001"}}},
    };
    for (const Case& c : cases) {
        const ParsedAction parsed = parse(c.action, c.params);
        EXPECT_FALSE(parsed.command) << c.action << " " << c.params.size();
        EXPECT_FALSE(parsed.error.empty()) << c.action;
        // The 4000-character key name would break this limit if the message quoted its input
        // whole.
        EXPECT_LT(parsed.error.size(), 200u) << "an echo of the input: " << c.action;
    }
}

}  // namespace
}  // namespace sdk::hostsim::web
