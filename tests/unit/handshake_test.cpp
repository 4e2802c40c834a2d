// Making the connection and negotiating the protocol version.
#include <gtest/gtest.h>

#include <string>

#include "hexlume.h"
#include "platform/platform.h"
#include "support/scripted_host.h"

namespace {

using sdk::test::ScriptedHost;

TEST(Handshake, SendsTheClientIdAndKeepsTheHostVersion) {
    auto host = ScriptedHost::install(16);
    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    EXPECT_STREQ(details.sdkVersion, "3.0.464");
    EXPECT_STREQ(details.serverVersion, "host 1.0");
    EXPECT_EQ(details.sdkProtocolVersion, 16);
    EXPECT_EQ(details.serverProtocolVersion, 16);
    EXPECT_FALSE(details.breakingChanges);
    // The client id is the text ":pid:" followed by the process id in decimal, so process 1234
    // would send ":pid:1234".
    EXPECT_EQ(host->lastClientId(), ":pid:" + std::to_string(sdk::platform::currentProcessId()));
}

// The version appears twice, here and inside the reply text, and the two must agree: the test
// compares the version read from the reply with this field.
struct BreakingCase {
    int version;
    const char* reply;
    bool expected;
};

// The SDK speaks version 16, so a host at 16 is not newer and its breakingChanges flag is ignored
// even when true. At 17 the flag counts, and a missing flag means false.
TEST(Handshake, BreakingChangesAreAskedOnlyOfNewerHosts) {
    const BreakingCase cases[] = {
        {16, "{\"serverProtocolVersion\":16,\"serverVersion\":\"a\",\"breakingChanges\":true}",
         false},
        {17, "{\"serverProtocolVersion\":17,\"serverVersion\":\"a\",\"breakingChanges\":true}",
         true},
        {17, "{\"serverProtocolVersion\":17,\"serverVersion\":\"a\"}", false},
    };
    for (const BreakingCase& c : cases) {
        SCOPED_TRACE(c.reply);
        auto host = ScriptedHost::install(c.version);
        host->setHandshakeReply(c.reply);
        const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
        EXPECT_EQ(details.serverProtocolVersion, c.version);
        EXPECT_EQ(details.breakingChanges, c.expected);
    }
}

// Success means that some reply arrived, not that it could be parsed. Missing fields become an
// empty text and 0, and version 0 then makes version-gated exports fail although the handshake
// reported ErrSuccess.
TEST(Handshake, AnyReplyCountsAsSuccessWithTheFieldsItCarries) {
    for (const char* reply : {"{}", "not json at all"}) {
        SCOPED_TRACE(reply);
        auto host = ScriptedHost::install();
        host->setHandshakeReply(reply);
        const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
        EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
        // Null is kept for a handshake without a reply, so here the pointer must be set and point
        // to an empty text.
        ASSERT_NE(details.serverVersion, nullptr);
        EXPECT_STREQ(details.serverVersion, "");
        EXPECT_EQ(details.serverProtocolVersion, 0);
        // Every version gate is closed now.
        EXPECT_FALSE(HexlumeReleaseControl(AccessModeControl));
        EXPECT_EQ(HexlumeGetLastError(), ErrProtocolMismatch);
    }
}

TEST(Handshake, ALiveConnectionIsReusedAndOldVersionTextsStayReadable) {
    auto host = ScriptedHost::install();
    host->setHandshakeReply("{\"serverProtocolVersion\":16,\"serverVersion\":\"first\"}");
    // Only the pointer is kept and the returned struct is gone after this line, so the text must
    // live elsewhere. It also has to survive the second handshake, which may not overwrite or free
    // it.
    const char* first = HexlumePerformProtocolHandshake().serverVersion;
    host->setHandshakeReply("{\"serverProtocolVersion\":16,\"serverVersion\":\"second\"}");
    const char* second = HexlumePerformProtocolHandshake().serverVersion;
    EXPECT_EQ(host->connectionsMade(), 1);
    EXPECT_EQ(host->requests().size(), 2u);
    EXPECT_STREQ(first, "first");
    EXPECT_STREQ(second, "second");
}

// The handshake itself recovers from a connection that dies under it: it connects a second time
// and sends again, and the caller sees plain success.
TEST(Handshake, AConnectionThatBreaksDuringTheExchangeIsReplacedOnce) {
    auto host = ScriptedHost::install();
    host->breakDuringNextCall();
    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    EXPECT_EQ(details.serverProtocolVersion, 16);
    EXPECT_EQ(host->connectionsMade(), 2);
    EXPECT_EQ(host->requests().size(), 1u);  // the first never reached the host
}

// An empty reply counts as no reply at all. Unlike a connection that breaks, it is not tried
// again, hence the single request.
TEST(Handshake, AnEmptyReplyFailsTheHandshake) {
    auto host = ScriptedHost::install();
    host->setHandshakeReply("");  // the host answers nothing
    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    EXPECT_EQ(HexlumeGetLastError(), ErrHostUnreachable);
    EXPECT_EQ(details.serverVersion, nullptr);
    EXPECT_EQ(host->requests().size(), 1u);
}

// An ordinary export does not reconnect: it fails with ErrHostUnreachable, and the connection
// count shows that only the next handshake opened a new one.
TEST(Handshake, ReconnectsAfterTheConnectionBroke) {
    auto host = ScriptedHost::install();
    HexlumePerformProtocolHandshake();
    host->breakConnection();
    EXPECT_EQ(HexlumeGetDeviceCount(), -1);
    EXPECT_EQ(HexlumeGetLastError(), ErrHostUnreachable);
    HexlumePerformProtocolHandshake();
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    EXPECT_EQ(host->connectionsMade(), 2);
    EXPECT_EQ(HexlumeGetDeviceCount(), 0);  // the default reply has no number
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
}

}  // namespace
