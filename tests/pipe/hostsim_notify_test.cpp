// Notifications from the host simulator: who gets them and what they say.
#include "hostsim_test_client.h"

namespace sdk::hostsim::test {
namespace {

// Builds on HostFixture, so each test starts with a running host in a pipe folder of its own. A
// client sees notifications only after two steps: a registering call, which makes the host count
// it as a receiver, and listen(), which starts the queue that next() reads from.
class HostsimNotify : public HostFixture {
  protected:
    // The registration is a bare method name sent without params. A refused registration is
    // recorded as a failure but the client is still returned; only a failed connection gives null,
    // which callers must check before use.
    std::unique_ptr<TestClient> listening(const char* registration) {
        auto client = connect();
        if (!client)
            return client;
        EXPECT_EQ(client->call(request(registration)).get("errorCode").asInt(), 0);
        client->listen();
        return client;
    }
    // Takes the oldest queued text, so successive calls also check the order of arrival. After a 3
    // s time-out the test goes on, with an empty text handed to the parser.
    static sdk::Json next(TestClient& client) {
        std::string text;
        EXPECT_TRUE(client.nextNotification(text, 3000));
        return sdk::Json::parse(text);
    }
};

TEST_F(HostsimNotify, KeyPressesReachRegisteredClientsOnly) {
    auto registered = listening("HexlumeRegisterKeypressCallback");
    auto bystander = connect();
    ASSERT_TRUE(registered && bystander);
    // The bystander listens as well, so its silence below can only come from the missing
    // registration.
    bystander->listen();

    // The send calls return how many clients were notified: 1 here although two are connected, and
    // -1 for a key name the host does not know.
    EXPECT_EQ(host.sendKey("A", true), 1);
    EXPECT_EQ(host.sendKey("A", false), 1);
    sdk::Json down = next(*registered);
    EXPECT_EQ(down.get("eventId").asInt(), 2);
    EXPECT_EQ(down.get("deviceId").asString(), "HS-KBD-0001");
    EXPECT_EQ(down.get("vendorKey").asInt(), 0x04);
    ASSERT_TRUE(down.hasMember("pressed"));
    EXPECT_TRUE(down.get("pressed").asBool());
    sdk::Json up = next(*registered);
    ASSERT_TRUE(up.hasMember("pressed"));
    EXPECT_FALSE(up.get("pressed").asBool());

    EXPECT_EQ(host.sendKeyCode(0x2C, true), 1);
    EXPECT_EQ(next(*registered).get("vendorKey").asInt(), 0x2C);

    std::string text;
    // Proving silence costs the full 300 ms. By now the registered client has received all three
    // notifications.
    EXPECT_FALSE(bystander->nextNotification(text, 300)) << text;
    EXPECT_EQ(host.sendKey("NoSuchKey", true), -1);
}

TEST_F(HostsimNotify, UnplugAndPlugChangeTheListAndTellSubscribers) {
    auto subscribed = listening("HexlumeSubscribeForEventsMethod");
    ASSERT_TRUE(subscribed);
    ASSERT_TRUE(host.unplug(0));
    // A second unplug must fail without notifying: an extra text would stay queued and be read
    // after plug() below, where isConnected has to be true.
    EXPECT_FALSE(host.unplug(0));
    sdk::Json gone = next(*subscribed);
    EXPECT_EQ(gone.get("eventId").asInt(), 1);
    EXPECT_EQ(gone.get("deviceId").asString(), "HS-KBD-0001");
    ASSERT_TRUE(gone.hasMember("isConnected"));
    EXPECT_FALSE(gone.get("isConnected").asBool());

    // The count drops from 3 to 2 and the remaining devices move up, so index 0 now gives
    // HS-MSE-0001.
    EXPECT_EQ(subscribed->call(request("HexlumeGetDeviceCount")).get("result").asInt(), 2);
    EXPECT_EQ(subscribed->call(request("HexlumeGetDeviceInfo", "{\"deviceIndex\":0}"))
                  .get("result")
                  .get("deviceId")
                  .asString(),
              "HS-MSE-0001");
    // Its keys and LEDs are gone with it.
    EXPECT_EQ(host.sendKey("A", true), -1);
    EXPECT_FALSE(subscribed->call(request("HexlumeSetLedsColors", "{\"ledsColors\":\"1,1,1,1\"}"))
                     .get("result")
                     .asBool());

    // Index 0 in the client's list is HS-MSE-0001 at this point, yet plug(0) brings back the
    // missing device: unplug and plug do not count by the shortened list.
    ASSERT_TRUE(host.plug(0));
    sdk::Json back = next(*subscribed);
    EXPECT_EQ(back.get("eventId").asInt(), 1);
    EXPECT_TRUE(back.get("isConnected").asBool());
    EXPECT_EQ(subscribed->call(request("HexlumeGetDeviceCount")).get("result").asInt(), 3);
    EXPECT_FALSE(host.plug(9));
}

TEST_F(HostsimNotify, RawTextsArriveAsTheyAreAndInOrder) {
    auto client = listening("HexlumeRegisterKeypressCallback");
    ASSERT_TRUE(client);
    const std::string texts[] = {"{\"eventId\":0,\"vendorKey\":7,\"pressed\":false}",
                                 "{\"eventId\":5,\"deviceId\":\"dev1\"}", "not json at all",
                                 "{\"eventId\":1}"};
    for (const std::string& text : texts)
        EXPECT_EQ(host.sendNotification(text), 1);
    // Compares the raw text instead of using next(), because the third one cannot be parsed as
    // JSON.
    for (const std::string& text : texts) {
        std::string received;
        ASSERT_TRUE(client->nextNotification(received, 3000));
        EXPECT_EQ(received, text);
    }
}

TEST_F(HostsimNotify, UnsubscribingStopsEventsUnlessKeysAreRegistered) {
    auto events = listening("HexlumeSubscribeForEventsMethod");
    auto both = listening("HexlumeSubscribeForEventsMethod");
    ASSERT_TRUE(events && both);
    ASSERT_EQ(both->call(request("HexlumeRegisterKeypressCallback")).get("errorCode").asInt(), 0);
    // Three registrations are held by two clients, and the result is 2: a client registered both
    // ways is counted once.
    EXPECT_EQ(host.sendNotification("{}"), 2);
    for (TestClient* c : {events.get(), both.get()}) {
        ASSERT_EQ(c->call(request("HexlumeUnsubscribeFromEventsMethod")).get("errorCode").asInt(),
                  0);
    }
    // Only the client with the key registration is left.
    EXPECT_EQ(host.sendNotification("{}"), 1);
}

// The notification thread of a session must not hold up the others.
TEST_F(HostsimNotify, EveryListeningClientGetsEachNotification) {
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(listening("HexlumeRegisterKeypressCallback"));
        ASSERT_TRUE(clients.back());
    }
    // All 50 codes go out before any is read. They run from 1 to 50 without repeats, so a lost,
    // doubled or swapped notification shows up as a mismatch in the loop below.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(host.sendKeyCode(i + 1, true), 4);
    for (auto& client : clients) {
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(next(*client).get("vendorKey").asInt(), i + 1);
    }
}

}  // namespace
}  // namespace sdk::hostsim::test
