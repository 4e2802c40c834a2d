// Every method over real pipes: the reply members the library reads, the
// request as the host recorded it, and the lighting that clients compose.
#include <atomic>
#include <iterator>
#include <memory>
#include <thread>

#include "hostsim/request_handler.h"
#include "hostsim_test_client.h"

namespace sdk::hostsim::test {
namespace {

using HostsimMethods = HostFixture;

// Calls the host's methods through connected clients and checks the replies, the request log, the
// composed lighting and the state observer. The first test walks a table in which each row names a
// method, its parameters and the reply members that must be present and not null; an empty member
// list leaves only the error code to check. The later tests compare logged requests with the text
// sent, let two clients compete for one LED, and count observer calls around single changes.
struct MethodCase {
    const char* method;
    const char* params;  // "" for none
    std::vector<const char*> members;
};

TEST_F(HostsimMethods, EveryMethodAnswersWithTheMembersTheLibraryReads) {
    // The rows run in order on one session, so state carries over: colors are set before they are
    // read, and access is acquired before it is released.
    const MethodCase cases[] = {
        {"HexluemHandshakeMethod",
         "{\"sdkProtocolVersion\":16}",
         {"serverProtocolVersion", "serverVersion", "breakingChanges"}},
        {"HexlumeGetDeviceCount", "", {"result"}},
        {"HexlumeGetDeviceInfo", "{\"deviceIndex\":0}", {"result"}},
        {"HexlumeGetLedPositions", "", {"result"}},
        {"HexlumeGetLedPositionsByDeviceIndex", "{\"deviceIndex\":1}", {"result"}},
        {"HexlumeGetLedIdForKeyName", "{\"keyName\":65}", {"result"}},
        {"HexlumeGetBoolPropertyValue", "{\"deviceIndex\":0,\"propertyId\":4097}", {"result"}},
        {"HexlumeGetInt32PropertyValue", "{\"deviceIndex\":0,\"propertyId\":8193}", {"result"}},
        {"HexlumeSetLedsColors", "{\"ledsColors\":\"12,255,0,10#13,0,0,0\"}", {"result"}},
        {"HexlumeGetLedsColors", "{\"ledsColors\":\"12,0,0,0\"}", {"ledsColors"}},
        {"HexlumeGetLedsColorsByDeviceIndex",
         "{\"deviceIndex\":0,\"ledsColors\":\"13,0,0,0\"}",
         {"ledsColors"}},
        {"HexlumeSetLedsColorsFlushBuffer",
         "{\"ledsColorsByDeviceIndex\":[{\"deviceIndex\":1,\"ledColors\":\"201,1,2,3\"}]}",
         {"result"}},
        {"InternalAquireAccessMode", "{\"accessMode\":0}", {"result"}},
        {"HexluemReleaseControlMethod", "{\"accessMode\":0}", {"result"}},
        {"HexlumeSetLayerPriority", "{\"layerPriority\":255}", {"result"}},
        {"HexlumeRegisterKeypressCallback", "", {}},
        {"HexlumeSubscribeForEventsMethod", "", {}},
        {"HexlumeUnsubscribeFromEventsMethod", "", {}},
    };
    auto client = connect();
    ASSERT_TRUE(client);
    for (const MethodCase& c : cases) {
        const std::string text = request(c.method, c.params);
        const sdk::Json reply = client->call(text);
        ASSERT_TRUE(reply.hasMember("errorCode")) << c.method;
        EXPECT_EQ(reply.get("errorCode").asInt(), 0) << c.method;
        for (const char* member : c.members) {
            EXPECT_TRUE(reply.hasMember(member)) << c.method << " lacks " << member;
            EXPECT_FALSE(reply.get(member).isNull()) << c.method << " " << member;
        }
        // Skips the two color readers, which answer with "ledsColors". The size check leaves out
        // the handshake with its three members and the rows that list none.
        if (std::string(c.method) != "HexlumeGetLedsColors" &&
            std::string(c.method) != "HexlumeGetLedsColorsByDeviceIndex" && c.members.size() == 1) {
            // Everything that answers with "result" answers a true or a value.
            const sdk::Json result = reply.get("result");
            // The type of "result" depends on the method, so one match is enough: true, a non-zero
            // number, a non-empty list, or an object with a deviceId.
            EXPECT_TRUE(result.asBool() || result.asInt() != 0 || result.size() > 0 ||
                        result.hasMember("deviceId"))
                << c.method << ": " << reply.toString();
        }
    }
    // One log entry for each row also shows that connecting adds no entry of its own to this log.
    EXPECT_EQ(host.log().requests().size(), std::size(cases));
    // A color entry reads LED, red, green, blue, so "12,255,0,10" lights LED 12 with {255, 0, 10}.
    // Both colors are still there after the later rows because the client is still connected.
    EXPECT_EQ(host.litColor(12), (Rgb{255, 0, 10}));
    EXPECT_EQ(host.litColor(201), (Rgb{1, 2, 3}));
}

TEST_F(HostsimMethods, RecordsEachRequestAsItWasSent) {
    auto client = connect();
    ASSERT_TRUE(client);
    const std::string withParams = request("HexlumeGetDeviceInfo", "{\"deviceIndex\":2}");
    const std::string without = request("HexlumeGetDeviceCount");
    const std::string garbage = "no JSON here";
    client->call(withParams);
    client->call(without);
    // Text that is not JSON gets an error reply, yet is logged below with its exact text and an
    // empty method name.
    EXPECT_EQ(client->call(garbage).get("errorCode").asInt(), kErrRefused);
    ASSERT_TRUE(host.log().waitForRequests(3, 1000));
    const auto log = host.log().requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].text, withParams);
    EXPECT_EQ(log[0].method, "HexlumeGetDeviceInfo");
    EXPECT_TRUE(log[0].hasParams);
    EXPECT_EQ(log[0].params, "{\"deviceIndex\":2}");
    EXPECT_EQ(log[1].text, without);
    // hasParams tells a request without parameters from one that has them; the params text alone
    // would just be empty.
    EXPECT_FALSE(log[1].hasParams);
    EXPECT_EQ(log[1].params, "");
    EXPECT_EQ(log[2].text, garbage);
    EXPECT_EQ(log[2].method, "");
    EXPECT_EQ(host.log().requestsOf("HexlumeGetDeviceCount").size(), 1u);
    for (const RecordedRequest& r : log)
        EXPECT_EQ(r.client, 1);
}

// Two clients light LED 20; the host shows the winner of priority, control
// and recency, and the loser again once the winner's session has ended.
TEST_F(HostsimMethods, ClientsComposeByControlPriorityAndRecency) {
    // Both start with equal priority. Later high raises its priority and low takes control, so
    // each rule is tested against the one before it.
    auto low = connect(":pid:1");
    auto high = connect(":pid:2");
    ASSERT_TRUE(low && high);
    auto set = [](TestClient& c, const char* list) {
        return c
            .call(request("HexlumeSetLedsColors", std::string("{\"ledsColors\":\"") + list + "\"}"))
            .get("result")
            .asBool();
    };
    // The zeros in the request only fill the color places; the reply carries the composed colors,
    // whichever client asks.
    auto read = [](TestClient& c) {
        return c.call(request("HexlumeGetLedsColors", "{\"ledsColors\":\"20,0,0,0#21,0,0,0\"}"))
            .get("ledsColors")
            .asString();
    };
    ASSERT_TRUE(set(*low, "20,1,1,1#21,1,1,1"));
    ASSERT_TRUE(set(*high, "20,2,2,2"));
    // Only low has set LED 21, so it keeps 1,1,1, while the newer write by high wins LED 20.
    EXPECT_EQ(read(*low), "20,2,2,2#21,1,1,1");
    ASSERT_TRUE(set(*low, "20,3,3,3"));
    // At equal priority the latest write wins, so LED 20 changes to 3,3,3.
    EXPECT_EQ(read(*high), "20,3,3,3#21,1,1,1");

    ASSERT_TRUE(high->call(request("HexlumeSetLayerPriority", "{\"layerPriority\":10}"))
                    .get("result")
                    .asBool());
    // Priority beats recency: LED 20 returns to 2,2,2 although high has not written again.
    EXPECT_EQ(read(*low), "20,2,2,2#21,1,1,1");

    ASSERT_TRUE(low->call(request("InternalAquireAccessMode", "{\"accessMode\":0}"))
                    .get("result")
                    .asBool());
    // Control beats priority, so low wins LED 20 back without a new write.
    EXPECT_EQ(read(*high), "20,3,3,3#21,1,1,1");
    // Control has one holder at a time, so high is refused while low has it.
    EXPECT_FALSE(high->call(request("InternalAquireAccessMode", "{\"accessMode\":0}"))
                     .get("result")
                     .asBool());

    // The holder hangs up: its control and colors go with it.
    low.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The host notices the hang-up some time after reset() returns. LED 21 was lit by low alone,
    // so its going dark shows that the session's colors are gone.
    while (host.litColor(21) != Rgb{} && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The host kept high's earlier 2,2,2 while it was covered, so it shows again without being
    // resent.
    EXPECT_EQ(read(*high), "20,2,2,2#21,0,0,0");
    EXPECT_TRUE(high->call(request("InternalAquireAccessMode", "{\"accessMode\":0}"))
                    .get("result")
                    .asBool());
}

TEST_F(HostsimMethods, ObserverSeesEachChangeOfTheLighting) {
    // Shared: the host calls it once more when the fixture stops it.
    auto changes = std::make_shared<std::atomic<int>>(0);
    // The fixture's host is already running, so it is stopped to install the observer and then
    // started again.
    host.stop();
    host.setStateObserver([changes] { ++*changes; });
    ASSERT_TRUE(host.start());
    // Starting may itself call the observer, so later counts are measured from this value.
    const int afterStart = *changes;
    auto client = connect();
    ASSERT_TRUE(client);
    client->call(request("HexlumeGetDeviceCount"));
    // A request that only reads must not count as a change.
    EXPECT_EQ(*changes, afterStart);
    client->call(request("HexlumeSetLedsColors", "{\"ledsColors\":\"1,1,1,1\"}"));
    // Checked as soon as the reply is in, so the observer has to be called before the host
    // answers, and exactly once for this change.
    EXPECT_EQ(*changes, afterStart + 1);
    ASSERT_TRUE(host.unplug(2));
    EXPECT_EQ(*changes, afterStart + 2);
}

}  // namespace
}  // namespace sdk::hostsim::test
