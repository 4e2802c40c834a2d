// Notifications end to end: the host simulator writes them on the client's
// notification pipe, the library routes them to the application.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "hexlume.h"
#include "hostsim/host.h"
#include "support/callback_log.h"
#include "support/pipe_test_env.h"

namespace {

using sdk::hostsim::Host;

using Log = sdk::test::CallbackLog;

// The context is the fixture's Log, handed over at registration. Key 7 pressed becomes "first 7+"
// and released "first 7-"; the prefix is what lets a test tell which registration was reached, and
// in what order.
void firstKey(void* context, int32_t vendorKey, bool pressed) {
    static_cast<Log*>(context)->add("first " + std::to_string(vendorKey) + (pressed ? "+" : "-"));
}

void secondKey(void* context, int32_t vendorKey, bool pressed) {
    static_cast<Log*>(context)->add("second " + std::to_string(vendorKey) + (pressed ? "+" : "-"));
}

// The event id decides which payload pointer is read. Everything except
// EventDeviceConnectionChanged is read as a key event, so an id with a third kind of payload would
// need its own branch here.
void onEvent(void* context, const HexlumeEvent* event) {
    auto* log = static_cast<Log*>(context);
    if (event->id == EventDeviceConnectionChanged) {
        const auto* e = event->payload.deviceConnectionEvent;
        log->add(std::string("device ") + e->deviceId + (e->isConnected ? "+" : "-"));
    } else {
        const auto* e = event->payload.keyEvent;
        log->add(std::string("event ") + e->deviceId + " " + std::to_string(e->vendorKey) +
                 (e->pressed ? "+" : "-"));
    }
}

class NotificationsEndToEnd : public ::testing::Test {
  protected:
    // The host has to be running before the handshake looks for it. The handshake's return value
    // is ignored here, and its outcome is read from HexlumeGetLastError instead.
    void SetUp() override {
        ASSERT_TRUE(host.start()) << host.lastError();
        HexlumePerformProtocolHandshake();
        ASSERT_EQ(HexlumeGetLastError(), ErrSuccess);
    }

    // Declared first, so the pipe environment is set up before the host and is destroyed after it.
    sdk::test::PipeTestEnv pipes;
    Host host;
    Log log;
};

// The order of the expected entries matters, and their number is also how many entries the test
// takes from the log.
struct RouteCase {
    const char* notification;
    std::vector<std::string> expected;
};

TEST_F(NotificationsEndToEnd, EveryEventIdTakesItsRoute) {
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(firstKey, &log));
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(secondKey, &log));
    ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &log));
    // Ids 2 and 5 reach the event callback first and then the key callbacks in registration order.
    // Id 1 reaches only the event callback. Id 0 and a missing id reach only the key callbacks,
    // and so does text that does not parse, which arrives as key 0 released.
    const RouteCase cases[] = {
        {"{\"eventId\":1,\"deviceId\":\"dev1\",\"isConnected\":true}", {"device dev1+"}},
        {"{\"eventId\":2,\"deviceId\":\"dev1\",\"vendorKey\":7,\"pressed\":true}",
         {"event dev1 7+", "first 7+", "second 7+"}},
        {"{\"eventId\":5,\"deviceId\":\"dev1\",\"vendorKey\":7,\"pressed\":false}",
         {"event dev1 7-", "first 7-", "second 7-"}},
        {"{\"eventId\":0,\"vendorKey\":9,\"pressed\":true}", {"first 9+", "second 9+"}},
        {"{\"vendorKey\":9,\"pressed\":false}", {"first 9-", "second 9-"}},
        {"not json", {"first 0-", "second 0-"}},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.notification);
        ASSERT_EQ(host.sendNotification(c.notification), 1);
        EXPECT_EQ(log.take(c.expected.size()), c.expected);
    }
}

TEST_F(NotificationsEndToEnd, ReconnectionForgetsKeyCallbacksAndKeepsTheEventCallback) {
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(firstKey, &log));
    ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &log));
    ASSERT_TRUE(host.restart());
    HexlumePerformProtocolHandshake();
    ASSERT_EQ(HexlumeGetLastError(), ErrSuccess);
    // The new connection has no channel until the application asks again.
    ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &log));
    ASSERT_EQ(host.sendNotification(
                  "{\"eventId\":2,\"deviceId\":\"k\",\"vendorKey\":3,\"pressed\":true}"),
              1);
    // A surviving firstKey registration would have logged "first 3+" for this key as well.
    EXPECT_EQ(log.take(1), std::vector<std::string>{"event k 3+"});
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(secondKey, &log));
    ASSERT_EQ(host.sendNotification("{\"eventId\":0,\"vendorKey\":4,\"pressed\":true}"), 1);
    // Key callbacks run in registration order, so a firstKey registration that outlived the
    // restart would put "first 4+" ahead of this entry.
    EXPECT_EQ(log.take(1), std::vector<std::string>{"second 4+"});
}

TEST_F(NotificationsEndToEnd, AKeyCallbackLightsItsKeySynchronously) {
    const sdk::hostsim::DeviceModel model = host.model();
    const auto* key = model.devices.at(0).findKey("A");
    ASSERT_NE(key, nullptr);
    // The callback below is a plain function pointer and cannot capture, so the LED id and the log
    // travel together through its context.
    struct Lit {
        int32_t ledId;
        Log* log;
    } lit{key->ledId, &log};
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(
        [](void* context, int32_t, bool pressed) {
            auto* l = static_cast<Lit*>(context);
            const HexlumeLedColor color{l->ledId, pressed ? 255 : 0, 0, 0};
            // The colour is set from inside the callback, and the entry is written after that call
            // returns. "refused" would mean the library does not accept calls made from a key
            // callback.
            l->log->add(HexlumeSetLedsColors(1, &color) ? "lit" : "refused");
        },
        &lit));
    ASSERT_EQ(host.sendKey("A", true), 1);
    EXPECT_EQ(log.take(1), std::vector<std::string>{"lit"});
    // No wait is needed: "lit" is logged only after HexlumeSetLedsColors has returned true.
    EXPECT_EQ(host.litColor(key->ledId).r, 255);
}

TEST_F(NotificationsEndToEnd, UnsubscribedEventsStopWhileKeysGoOn) {
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(firstKey, &log));
    ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &log));
    ASSERT_TRUE(HexlumeUnsubscribeFromEvents());
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    ASSERT_EQ(host.sendNotification(
                  "{\"eventId\":2,\"deviceId\":\"k\",\"vendorKey\":3,\"pressed\":true}"),
              1);
    // With the subscription still active, id 2 would log "event k 3+" before the key callback's
    // entry.
    EXPECT_EQ(log.take(1), std::vector<std::string>{"first 3+"});
}

}  // namespace
