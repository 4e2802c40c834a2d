// Each fault the host simulator injects does what it says, seen through the
// library's own transport.
#include <thread>

#include "hostsim_test_client.h"

namespace sdk::hostsim::test {
namespace {

// Arms fault rules on a running host and checks what a client then sees: the reply bytes, whether
// the connection counts as broken and how long the call took. A table covers the faults that act
// on one reply; the later tests cover rule matching, pipes closed on command, faults while a
// client connects, and stopping during a delay. A rule has to be added before the call or
// connection it should hit, and a counted rule is gone once used up.
const std::string kCount = request("HexlumeGetDeviceCount");
// Stands for the normal reply in the cases below.
const std::string kCountReply = "(the normal reply)";

// Member order is the writer's, so the normal reply is recognised by content.
bool isCountReply(const std::string& raw) {
    const sdk::Json reply = sdk::Json::parse(raw);
    // The empty check must come first, because back() on an empty string is undefined. A normal
    // reply ends in a zero byte and reports the 3 devices of the profile.
    return !raw.empty() && raw.back() == '\0' && reply.get("errorCode").asInt() == 0 &&
           reply.get("result").asInt() == 3;
}

::testing::AssertionResult replyIs(const std::string& raw, const std::string& expected) {
    // kCountReply is only a marker and is matched by content; other expected values must equal the
    // raw bytes exactly, so "" matches nothing but an empty reply.
    if (expected == kCountReply ? isCountReply(raw) : raw == expected) {
        return ::testing::AssertionSuccess();
    }
    std::string shown;
    // Makes zero bytes visible: a reply of one zero byte prints as \0, where an empty reply prints
    // nothing.
    for (char c : raw)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return ::testing::AssertionFailure() << "got \"" << shown << "\"";
}

struct ReplyFaultCase {
    const char* name;
    FaultKind kind;
    int delayMs;
    std::string reply;  // what `call` returns
    bool broken;
    int minMs;
    int maxMs;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const ReplyFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class HostsimReplyFault : public HostFixture,
                          public ::testing::WithParamInterface<ReplyFaultCase> {};

// The 5000 ms read time-out bounds the silent cases; margins are generous.
TEST_P(HostsimReplyFault, ClientSeesWhatTheFaultSays) {
    const ReplyFaultCase& c = GetParam();
    auto client = connect();
    ASSERT_TRUE(client);
    // Client 0 and an empty method match any client and any method; the last field lets the rule
    // fire once.
    host.faults().add(FaultRule{c.kind, c.delayMs, 0, "", 1});
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = client->callRaw(kCount);
    const long long ms = elapsedMs(start);
    EXPECT_TRUE(replyIs(reply, c.reply));
    EXPECT_EQ(client->isBroken(), c.broken);
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
    // The request was carried out and recorded all the same.
    EXPECT_EQ(host.log().requestsOf("HexlumeGetDeviceCount").size(), 1u);
    // Used up: a connection that survived gets a normal reply next.
    if (!c.broken) {
        EXPECT_TRUE(replyIs(client->callRaw(kCount), kCountReply));
    } else {
        // A broken connection cannot show that the rule is used up, so a new one has to get the
        // normal reply.
        auto again = connect();
        ASSERT_TRUE(again);
        EXPECT_TRUE(replyIs(again->callRaw(kCount), kCountReply));
    }
}

// Drop and empty both return "", and only the broken flag and the time tell them apart: drop runs
// into the 5000 ms time-out, so it takes at least 4500 ms, while empty returns within 3000.
// Likewise a 300 ms delay still delivers the reply, but 6000 ms outlasts the time-out. The zero
// byte is appended to a std::string because a plain literal would be cut off there.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HostsimReplyFault,
    ::testing::Values(
        ReplyFaultCase{"delay", FaultKind::Delay, 300, kCountReply, false, 290, 4000},
        ReplyFaultCase{"delayPastTimeout", FaultKind::Delay, 6000, "", true, 4500, 9000},
        ReplyFaultCase{"drop", FaultKind::Drop, 0, "", true, 4500, 9000},
        ReplyFaultCase{"nonJson", FaultKind::NonJson, 0, std::string("garbage, not JSON") + '\0',
                       false, 0, 3000},
        ReplyFaultCase{"empty", FaultKind::EmptyPayload, 0, "", false, 0, 3000},
        ReplyFaultCase{"zeroByte", FaultKind::ZeroByteOnly, 0, std::string(1, '\0'), false, 0,
                       3000},
        ReplyFaultCase{"hugeLength", FaultKind::HugeLength, 0, "", true, 0, 3000},
        ReplyFaultCase{"closePipes", FaultKind::ClosePipes, 0, "", true, 0, 3000},
        ReplyFaultCase{"closeCallback", FaultKind::CloseCallback, 0, kCountReply, false, 0, 3000}),
    [](const ::testing::TestParamInfo<ReplyFaultCase>& info) { return info.param.name; });

using HostsimFault = HostFixture;

TEST_F(HostsimFault, RulesMatchTheirClientAndMethodAndCount) {
    auto first = connect(":pid:1");
    auto second = connect(":pid:2");
    ASSERT_TRUE(first && second);
    const std::string nonJson = std::string("garbage, not JSON") + '\0';
    const std::string info = request("HexlumeGetDeviceInfo", "{\"deviceIndex\":0}");

    // Fires twice, for client 2 and this method only. Clients are numbered in the order they
    // connected, so second is client 2.
    host.faults().add(FaultRule{FaultKind::NonJson, 0, 2, "HexlumeGetDeviceCount", 2});
    EXPECT_TRUE(replyIs(first->callRaw(kCount), kCountReply));  // other client
    // The two calls that do not match must leave the count alone: second still gets the faulty
    // reply twice and the normal one on its third count request.
    EXPECT_FALSE(replyIs(second->callRaw(info), nonJson));      // other method
    EXPECT_TRUE(replyIs(second->callRaw(kCount), nonJson));
    EXPECT_TRUE(replyIs(second->callRaw(kCount), nonJson));
    EXPECT_TRUE(replyIs(second->callRaw(kCount), kCountReply));  // used up
    EXPECT_TRUE(host.faults().rules().empty());

    // With kForever the rule outlasts all six calls of the loop, and only clear() ends it.
    host.faults().add(FaultRule{FaultKind::ZeroByteOnly, 0, 0, "", kForever});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first->callRaw(kCount), std::string(1, '\0'));
        EXPECT_EQ(second->callRaw(info), std::string(1, '\0'));
    }
    host.faults().clear();
    EXPECT_TRUE(replyIs(first->callRaw(kCount), kCountReply));
}

TEST_F(HostsimFault, ClosedCallbackBreaksTheConnectionWhileCallsGoOn) {
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_EQ(client->call(request("HexlumeRegisterKeypressCallback")).get("errorCode").asInt(), 0);
    client->listen();
    host.faults().add(FaultRule{FaultKind::CloseCallback, 0, 0, "HexlumeGetDeviceCount", 1});
    EXPECT_TRUE(replyIs(client->callRaw(kCount), kCountReply));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The client notices the closed callback pipe at some point after the reply, so the flag is
    // polled for up to 3 s.
    while (!client->isBroken() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(client->isBroken());
    // Requests use other pipes than the callbacks, so calls still succeed on a connection already
    // marked broken. A key press, however, now reaches 0 clients.
    EXPECT_TRUE(replyIs(client->callRaw(kCount), kCountReply));
    EXPECT_EQ(host.sendKey("A", true), 0);
}

TEST_F(HostsimFault, ClientPipesCanBeClosedOnCommand) {
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(replyIs(client->callRaw(kCount), kCountReply));
    client->listen();
    EXPECT_TRUE(host.closeClientCallback(1));
    // Closing reports true only when it changed something; a repeat gives false, as does client 7
    // below, which never connected.
    EXPECT_FALSE(host.closeClientCallback(1));
    EXPECT_TRUE(replyIs(client->callRaw(kCount), kCountReply));

    EXPECT_TRUE(host.closeClientPipes(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->callRaw(kCount), "");
    // Staying under the 5000 ms read time-out shows that the client saw the pipes close and did
    // not wait for a reply.
    EXPECT_LT(elapsedMs(start), 3000);
    EXPECT_TRUE(client->isBroken());
    EXPECT_FALSE(host.closeClientPipes(1));
    EXPECT_FALSE(host.closeClientPipes(7));
}

TEST_F(HostsimFault, ClientIdAnsweredWithAZeroByteGivesNoConnection) {
    host.faults().add(FaultRule{FaultKind::ClientIdZeroByte, 0, 0, "", 1});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TestClient::connect(), nullptr);
    EXPECT_LT(elapsedMs(start), 3000);
    auto client = connect();
    ASSERT_TRUE(client);
    const auto ids = host.log().clientIds();
    // The host records the failed attempt too, with an empty pipe name because no session was
    // offered.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].pipeName, "");
    EXPECT_NE(ids[1].pipeName, "");
}

TEST_F(HostsimFault, ClientIdNeverAnsweredTimesOut) {
    host.faults().add(FaultRule{FaultKind::ClientIdSilent, 0, 0, "", 1});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TestClient::connect(), nullptr);
    const long long ms = elapsedMs(start);
    // Nothing arrives, so the client's 5000 ms time-out ends the attempt; the bounds leave room on
    // both sides.
    EXPECT_GE(ms, 4500);
    EXPECT_LE(ms, 9000);
    ASSERT_EQ(host.log().clientIds().size(), 1u);
    EXPECT_EQ(host.log().clientIds()[0].pipeName, "");
    EXPECT_TRUE(connect());
}

// A fault in the middle of a delayed reply must not hold up stopping.
TEST_F(HostsimFault, StopEndsADelayAtOnce) {
    auto client = connect();
    ASSERT_TRUE(client);
    host.faults().add(FaultRule{FaultKind::Delay, 60000, 0, "", 1});
    // The call blocks until the host stops, so it needs its own thread.
    std::thread caller([&] { client->callRaw(kCount); });
    // Waits until the host has recorded the request; otherwise stop() could run before there is a
    // delay to end.
    ASSERT_TRUE(host.log().waitForRequests(1, 3000));
    const auto start = std::chrono::steady_clock::now();
    host.stop();
    EXPECT_LT(elapsedMs(start), 3000);
    // The thread uses client by reference and must finish before client is destroyed.
    caller.join();
}

}  // namespace
}  // namespace sdk::hostsim::test
