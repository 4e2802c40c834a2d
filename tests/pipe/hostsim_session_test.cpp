// The host simulator's pipes: the client id exchange, sessions side by side,
// a client that vanishes, stop and restart.
#include <filesystem>
#include <thread>
#include <vector>

#include "hostsim_test_client.h"
#include "transport/pipe_os.h"
#include "transport/rpc_connection.h"

namespace sdk::hostsim::test {
namespace {

using HostsimSession = HostFixture;

// Follows one client from the id exchange to an open session: the log keeps the id and the pipe
// name handed out, and the host's client list must show that same name with its pipes open.
TEST_F(HostsimSession, ClientIdGetsAPipeNameOfItsOwn) {
    auto client = connect(":pid:4242");
    ASSERT_TRUE(client);
    // Answered, so the session is serving.
    const sdk::Json reply = client->call(handshake());
    EXPECT_EQ(reply.get("serverProtocolVersion").asInt(), 16);
    EXPECT_EQ(reply.get("serverVersion").asString(), "4.2.17");
    const auto ids = host.log().clientIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].clientId, ":pid:4242");
    EXPECT_NE(ids[0].peerProcessId, 0u);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(ids[0].pipeName.rfind("\\\\.\\pipe\\Auravane\\hostsim-", 0), 0u) << ids[0].pipeName;
    EXPECT_TRUE(
        isUsableClientPipeName(std::wstring(ids[0].pipeName.begin(), ids[0].pipeName.end())));

    const auto clients = host.clients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].pipeName, ids[0].pipeName);
    EXPECT_TRUE(clients[0].requestsOpen);
    EXPECT_TRUE(clients[0].callbackOpen);
}

TEST_F(HostsimSession, RepliesEndInOneZeroByte) {
    auto client = connect();
    ASSERT_TRUE(client);
    const std::string raw = client->callRaw(request("HexlumeGetDeviceCount"));
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw.back(), '\0');
    // The first zero byte is also the last byte, so there is none inside the text.
    EXPECT_EQ(raw.find('\0'), raw.size() - 1);
    EXPECT_EQ(sdk::Json::parse(raw).get("result").asInt(), 3);
}

// Two clients of one process, each on its own threads, each getting only
// its own replies.
TEST_F(HostsimSession, ClientsSideBySideGetTheirOwnReplies) {
    auto first = connect(":pid:1");
    auto second = connect(":pid:2");
    ASSERT_TRUE(first && second);
    const auto ids = host.log().clientIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0].pipeName, ids[1].pipeName);
    // The process id is the same although the client ids say 1 and 2, so it is not taken from the
    // id text.
    EXPECT_EQ(ids[0].peerProcessId, ids[1].peerProcessId);

    // Mismatches are counted in an int that belongs to one thread and is read only after join(),
    // so the counters need no lock.
    auto ask = [](TestClient& client, int deviceIndex, int rounds, int& wrong) {
        const std::string expected[] = {"HS-KBD-0001", "HS-MSE-0001", "HS-LCT-0001"};
        for (int i = 0; i < rounds; ++i) {
            const sdk::Json reply = client.call(request(
                "HexlumeGetDeviceInfo", "{\"deviceIndex\":" + std::to_string(deviceIndex) + "}"));
            if (reply.get("result").get("deviceId").asString() != expected[deviceIndex])
                ++wrong;
        }
    };
    int wrongFirst = 0, wrongSecond = 0;
    // The threads ask for different devices, 0 and 2, so a reply delivered to the wrong client
    // carries the wrong deviceId and is counted.
    std::thread a([&] { ask(*first, 0, 100, wrongFirst); });
    std::thread b([&] { ask(*second, 2, 100, wrongSecond); });
    a.join();
    b.join();
    EXPECT_EQ(wrongFirst, 0);
    EXPECT_EQ(wrongSecond, 0);

    int fromFirst = 0, fromSecond = 0;
    // Whatever is not from client 1 counts for the second. Exactly 100 each also shows that
    // connecting by itself logs no request.
    for (const RecordedRequest& r : host.log().requests()) {
        (r.client == 1 ? fromFirst : fromSecond)++;
    }
    EXPECT_EQ(fromFirst, 100);
    EXPECT_EQ(fromSecond, 100);
}

// A client that dies halfway through a frame ends only its own session.
TEST_F(HostsimSession, ClientVanishingMidFrameCostsOnlyItsSession) {
    // The survivor sets LED 5 to 0,0,200 first and the second client then covers it with 200,0,0.
    // When the first color shows again, the host has dropped the colors of the dead session.
    auto survivor = connect(":pid:1");
    ASSERT_TRUE(survivor);
    ASSERT_TRUE(survivor->call(request("HexlumeSetLedsColors", "{\"ledsColors\":\"5,0,0,200\"}"))
                    .get("result")
                    .asBool());

    // Works on bare pipe ends because TestClient offers no way to send part of a frame.
    const std::wstring name = requestClientPipeName(":pid:2");
    ASSERT_FALSE(name.empty());
    {
        // Leaving this block closes all three ends, and that is how the client vanishes.
        PipeEnd replies, requests, callback;
        ASSERT_EQ(replies.openClient(name + L"_out", PipeAccess::Read, 2000), 0);
        ASSERT_EQ(requests.openClient(name + L"_in", PipeAccess::Write, 2000), 0);
        ASSERT_EQ(callback.openClient(name + L"_callback", PipeAccess::Read, 2000), 0);
        ASSERT_TRUE(host.waitForClients(2, 5000));
        // A whole request first, so the session holds colors of its own.
        const std::string text =
            request("HexlumeSetLedsColors", "{\"ledsColors\":\"5,200,0,0\"}") + '\0';
        // The length counts the closing zero byte and goes out low byte first. Two bytes are
        // enough for a text this short, so the upper two stay 0.
        const uint32_t length = static_cast<uint32_t>(text.size());
        const uint8_t field[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                  0, 0};
        size_t moved = 0;
        ASSERT_EQ(requests.writeExact(field, 4, 2000, moved), 0);
        ASSERT_EQ(requests.writeExact(text.data(), text.size(), 2000, moved), 0);
        // Reading just the reply's length field is enough to know that the request was carried
        // out; the rest is left unread.
        std::vector<uint8_t> reply(4);
        ASSERT_EQ(replies.readExact(reply.data(), 4, 5000, moved), 0);
        EXPECT_EQ(host.litColor(5), (Rgb{200, 0, 0}));
        // Then 10 bytes of a frame announced as 100, and gone.
        const uint8_t half[] = {100, 0, 0, 0, '{', '"', 'm', 'e', 't', 'h'};
        ASSERT_EQ(requests.writeExact(half, sizeof half, 2000, moved), 0);
    }
    // The host notices the closed pipes in its own time, so the color is polled for up to 5 s. The
    // check after the loop decides, whichever way the loop ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (host.litColor(5) != (Rgb{0, 0, 200}) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(host.litColor(5), (Rgb{0, 0, 200}));
    EXPECT_EQ(survivor->call(request("HexlumeGetDeviceCount")).get("result").asInt(), 3);
    // The dead session may be gone from the list or still be in it; if it is listed, its request
    // pipe must be closed.
    for (const ClientStatus& c : host.clients()) {
        if (c.client == 2) {
            EXPECT_FALSE(c.requestsOpen);
        }
    }
}

// Handed a name, the client never opens its pipes: after the exchange's
// time-out the names are served no more.
TEST_F(HostsimSession, NamesOfAClientThatNeverCameAreWithdrawn) {
    // This does only the id exchange and opens none of the three pipes behind the name.
    const std::wstring name = requestClientPipeName(":pid:3");
    ASSERT_FALSE(name.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    for (const wchar_t* suffix : {L"_out", L"_in", L"_callback"}) {
        PipeEnd end;
        // 2 is the "file not found" error on Windows and POSIX alike. With a wait of 0 the call
        // does not linger for a pipe to appear.
        EXPECT_EQ(end.openClient(name + suffix, PipeAccess::Read, 0), 2);
    }
    auto client = connect();
    ASSERT_TRUE(client);
    EXPECT_FALSE(client->callRaw(request("HexlumeGetDeviceCount")).empty());
}

// Leaves a lit LED, an unplugged device and an open connection behind, then checks that none of
// them outlives the restart.
TEST_F(HostsimSession, RestartBreaksOldConnectionsAndStartsAfresh) {
    auto before = connect();
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->call(request("HexlumeSetLedsColors", "{\"ledsColors\":\"7,1,2,3\"}"))
                    .get("result")
                    .asBool());
    ASSERT_TRUE(host.unplug(1));

    ASSERT_TRUE(host.restart(100)) << host.lastError();
    EXPECT_EQ(before->callRaw(request("HexlumeGetDeviceCount")), "");
    EXPECT_TRUE(before->isBroken());

    auto after = connect();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->call(request("HexlumeGetDeviceCount")).get("result").asInt(), 3);
    // The 9,9,9 sent along is not echoed: the host fills in the color of LED 7, now 0,0,0 instead
    // of the earlier 1,2,3.
    EXPECT_EQ(after->call(request("HexlumeGetLedsColors", "{\"ledsColors\":\"7,9,9,9\"}"))
                  .get("ledsColors")
                  .asString(),
              "7,0,0,0");
    // The log does outlive a restart: it holds the ids of both clients and three requests, one
    // from before and two from after.
    const auto ids = host.log().clientIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0].pipeName, ids[1].pipeName);
    EXPECT_EQ(host.log().requests().size(), 3u);  // the call on the broken connection sent nothing
}

TEST_F(HostsimSession, RestartTakesNewSettings) {
    HostSettings settings;
    settings.protocolVersion = 17;
    settings.versionText = "9.9.9";
    settings.breakingChanges = true;
    host.setSettings(settings);
    // Settings given to a running host wait for the next restart, so this client is still told
    // version 16.
    auto stale = connect();
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->call(handshake()).get("serverProtocolVersion").asInt(), 16);
    ASSERT_TRUE(host.restart());
    auto client = connect();
    ASSERT_TRUE(client);
    const sdk::Json reply = client->call(handshake());
    EXPECT_EQ(reply.get("serverProtocolVersion").asInt(), 17);
    EXPECT_EQ(reply.get("serverVersion").asString(), "9.9.9");
    EXPECT_TRUE(reply.get("breakingChanges").asBool());
}

TEST_F(HostsimSession, StoppedHostIsGoneAtOnceAndLeavesNoSockets) {
    auto client = connect();
    ASSERT_TRUE(client);
    host.stop();
    EXPECT_FALSE(host.isRunning());
    EXPECT_EQ(client->callRaw(request("HexlumeGetDeviceCount")), "");
    // With no host there, connecting has to fail quickly and not sit out a time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TestClient::connect(), nullptr);
    EXPECT_LT(elapsedMs(start), 1000);
    if (!pipes.folder().empty()) {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(pipes.folder())) {
            if (!entry.is_directory())
                left.push_back(entry.path().string());
        }
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// A plain TEST, because HostFixture would require the start to succeed.
TEST(HostsimStart, ProfileThatCannotBeReadIsReported) {
    sdk::test::PipeTestEnv pipes;
    HostSettings settings;
    settings.profilePath = "/nonexistent/hostsim-profile.json";
    Host host(settings);
    EXPECT_FALSE(host.start());
    EXPECT_NE(host.lastError().find("hostsim-profile.json"), std::string::npos);
    EXPECT_FALSE(host.isRunning());
}

// Both hosts are declared after the pipe environment and so are destroyed before it. The first
// keeps running while the second tries to start on the same names.
TEST(HostsimStart, SecondHostOnTheSamePipesIsRefused) {
    sdk::test::PipeTestEnv pipes;
    Host first, second;
    ASSERT_TRUE(first.start()) << first.lastError();
    EXPECT_FALSE(second.start());
    EXPECT_NE(second.lastError(), "");
}

}  // namespace
}  // namespace sdk::hostsim::test
