// Routing of host notifications to the application's callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hexlume.h"
#include "support/scripted_host.h"

namespace {

using sdk::test::isMethod;
using sdk::test::ScriptedHost;

// Log of callback calls in the order they came. Tests hand its address over as the context, so it
// has to outlive any delivery that can still reach the callback.
struct Recorded {
    std::vector<std::string> calls;
};

// The context is cast back unchecked, so it must point to a Recorded. This callback and the next
// differ in their prefix alone, which lets one log show who was called and in which order.
void firstKey(void* context, int32_t vendorKey, bool pressed) {
    static_cast<Recorded*>(context)->calls.push_back("first " + std::to_string(vendorKey) +
                                                     (pressed ? " down" : " up"));
}

void secondKey(void* context, int32_t vendorKey, bool pressed) {
    static_cast<Recorded*>(context)->calls.push_back("second " + std::to_string(vendorKey) +
                                                     (pressed ? " down" : " up"));
}

// The id is looked at before the payload, since it decides which payload pointer may be read.
// Anything but a connection change is taken for a key event.
void onEvent(void* context, const HexlumeEvent* event) {
    auto* recorded = static_cast<Recorded*>(context);
    if (event->id == EventDeviceConnectionChanged) {
        const HexlumeDeviceConnectionEvent* e = event->payload.deviceConnectionEvent;
        recorded->calls.push_back(std::string("device ") + e->deviceId +
                                  (e->isConnected ? " connected" : " disconnected"));
    } else {
        const HexlumeKeyEvent* e = event->payload.keyEvent;
        recorded->calls.push_back(std::string("event key ") + e->deviceId + " " +
                                  std::to_string(e->vendorKey) + (e->pressed ? " down" : " up"));
    }
}

// The scripted host must be in place before the handshake, which makes the connection. Tests then
// start connected but with no callback registered and no notification channel.
std::shared_ptr<ScriptedHost> connectedHost(int version = 16) {
    auto host = ScriptedHost::install(version);
    HexlumePerformProtocolHandshake();
    return host;
}

struct RouteCase {
    const char* notification;
    std::vector<std::string> expected;
};

TEST(Notifications, EventIdDecidesWhoIsCalled) {
    auto host = connectedHost();
    Recorded keys;
    Recorded events;
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(firstKey, &keys));
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(secondKey, &keys));
    ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &events));
    // Id 1 reaches the event callback alone, ids 2 and 5 reach both kinds, and id 0 or a missing
    // id reaches the key callbacks alone. Text that is not JSON is delivered like a missing id,
    // with key 0 and released.
    const RouteCase cases[] = {
        {"{\"eventId\":1,\"deviceId\":\"dev1\",\"isConnected\":true}", {"device dev1 connected"}},
        {"{\"eventId\":2,\"deviceId\":\"dev1\",\"vendorKey\":7,\"pressed\":true}",
         {"event key dev1 7 down", "first 7 down", "second 7 down"}},
        {"{\"eventId\":5,\"deviceId\":\"dev1\",\"vendorKey\":7,\"pressed\":true}",
         {"event key dev1 7 down", "first 7 down", "second 7 down"}},
        {"{\"eventId\":0,\"vendorKey\":7,\"pressed\":false}", {"first 7 up", "second 7 up"}},
        {"{\"vendorKey\":8,\"pressed\":true}", {"first 8 down", "second 8 down"}},
        {"not json", {"first 0 up", "second 0 up"}},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.notification);
        keys.calls.clear();
        events.calls.clear();
        ASSERT_TRUE(host->notify(c.notification));
        // Events are put in front of keys when the two logs are joined, so the comparison proves
        // the order within each log but not between them.
        std::vector<std::string> all = events.calls;
        all.insert(all.end(), keys.calls.begin(), keys.calls.end());
        EXPECT_EQ(all, c.expected);
    }
}

TEST(Notifications, OneRequestInstallsTheChannelForBothKinds) {
    // Three successful calls make two requests: the second key registration finds the channel
    // running and is handled locally, while the subscription is still sent to the host.
    auto host = connectedHost();
    Recorded recorded;
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(firstKey, &recorded));
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(secondKey, &recorded));
    ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &recorded));
    int registrations = 0;
    int subscriptions = 0;
    for (const std::string& request : host->callRequests()) {
        registrations += isMethod(request, "HexlumeRegisterKeypressCallback");
        subscriptions += isMethod(request, "HexlumeSubscribeForEventsMethod");
    }
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(subscriptions, 1);  // sent, although the channel already ran
    EXPECT_TRUE(host->handlerInstalled());
}

TEST(Notifications, SubscriptionReadsTheHostCodeAlsoWhenTheChannelRuns) {
    auto host = connectedHost();
    Recorded recorded;
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(firstKey, &recorded));
    // Queued after the registration, so it answers the subscription. If a running channel were
    // taken as reason enough to succeed, this refusal would go unnoticed.
    host->queueReply("{\"errorCode\":6}");
    EXPECT_FALSE(HexlumeSubscribeForEvents(onEvent, &recorded));
    EXPECT_EQ(HexlumeGetLastError(), 6);
}

TEST(Notifications, UnsubscribeClearsTheCallbackFirstWhateverFollows) {
    auto host = connectedHost();
    Recorded recorded;
    ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &recorded));
    host->breakConnection();
    // The request cannot be delivered, so the call reports failure, yet the callback is already
    // gone. A false result here does not mean that events keep coming.
    EXPECT_FALSE(HexlumeUnsubscribeFromEvents());
    EXPECT_EQ(HexlumeGetLastError(), ErrHostUnreachable);
    // The broken connection's channel still delivers, but to no event callback.
    ASSERT_TRUE(host->notify("{\"eventId\":1,\"deviceId\":\"d\",\"isConnected\":true}"));
    EXPECT_TRUE(recorded.calls.empty());
}

TEST(Notifications, UnsubscribeWithoutChannelSendsNothing) {
    auto host = connectedHost();
    // With no channel there is nothing to cancel at the host, so this counts as success. The empty
    // request list also shows that the handshake is not listed among the calls.
    EXPECT_TRUE(HexlumeUnsubscribeFromEvents());
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    EXPECT_TRUE(host->callRequests().empty());
}

TEST(Notifications, ReconnectionForgetsKeyCallbacksButKeepsTheEventCallback) {
    auto host = connectedHost();
    Recorded keys;
    Recorded events;
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(firstKey, &keys));
    ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &events));
    // Breaking the connection and shaking hands again yields a second connection, on which the
    // channel has to be requested anew.
    host->breakConnection();
    HexlumePerformProtocolHandshake();
    ASSERT_EQ(host->connectionsMade(), 2);
    EXPECT_FALSE(host->handlerInstalled());  // the new connection has no channel yet

    ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &events));
    // Id 2 would reach key callbacks too, so the empty key log below shows that firstKey was
    // dropped with the old connection.
    ASSERT_TRUE(
        host->notify("{\"eventId\":2,\"deviceId\":\"k\",\"vendorKey\":3,\"pressed\":true}"));
    EXPECT_EQ(events.calls, std::vector<std::string>{"event key k 3 down"});
    EXPECT_TRUE(keys.calls.empty());

    // A new registration must not bring the old list back: secondKey is called and firstKey stays
    // silent.
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(secondKey, &keys));
    ASSERT_TRUE(host->notify("{\"eventId\":0,\"vendorKey\":4,\"pressed\":true}"));
    EXPECT_EQ(keys.calls, std::vector<std::string>{"second 4 down"});
}

TEST(Notifications, AHandshakeOnALiveConnectionKeepsEverything) {
    auto host = connectedHost();
    Recorded keys;
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(firstKey, &keys));
    // A repeated handshake must not be treated as a reconnection; otherwise the key callback and
    // the channel would be lost although the connection never broke.
    HexlumePerformProtocolHandshake();
    ASSERT_TRUE(host->notify("{\"eventId\":0,\"vendorKey\":4,\"pressed\":true}"));
    EXPECT_EQ(keys.calls, std::vector<std::string>{"first 4 down"});
}

TEST(Notifications, ALongDeviceIdIsCutTo127Bytes) {
    auto host = connectedHost();
    struct Seen {
        std::string deviceId;
    } seen;
    // A lambda without captures converts to the plain function pointer the call takes, so the
    // result travels through the context pointer.
    ASSERT_TRUE(HexlumeSubscribeForEvents(
        [](void* context, const HexlumeEvent* event) {
            static_cast<Seen*>(context)->deviceId = event->payload.deviceConnectionEvent->deviceId;
        },
        &seen));
    const std::string longId(300, 'x');
    ASSERT_TRUE(
        host->notify("{\"eventId\":1,\"deviceId\":\"" + longId + "\",\"isConnected\":true}"));
    // The overlong id is shortened from 300 to 127 bytes, and the event is still delivered.
    EXPECT_EQ(seen.deviceId, std::string(127, 'x'));
}

// Registering, subscribing and unsubscribing from inside a delivery run on
// the delivering thread, which holds the notification lock already.
TEST(Notifications, CallbacksMayChangeTheSubscriptionsFromInside) {
    auto host = connectedHost();
    // Static so that the lambda, which cannot capture, can name it and pass it on as a context.
    static Recorded keys;
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(
        [](void*, int32_t vendorKey, bool) {
            // Limits the nested calls to the first notification, so the second one shows their
            // lasting effect without registering firstKey again.
            if (vendorKey == 1) {
                EXPECT_TRUE(HexlumeRegisterKeypressCallback(firstKey, &keys));
                EXPECT_TRUE(HexlumeSubscribeForEvents(onEvent, &keys));
                EXPECT_TRUE(HexlumeUnsubscribeFromEvents());
            }
        },
        nullptr));
    ASSERT_TRUE(host->notify("{\"eventId\":2,\"vendorKey\":1,\"pressed\":true}"));
    ASSERT_TRUE(host->notify("{\"eventId\":2,\"vendorKey\":2,\"pressed\":true}"));
    // firstKey was added during the first delivery and missed it, so key 1 is absent. No "event
    // key" line appears either, because the nested subscription was cancelled before that delivery
    // ended.
    EXPECT_EQ(keys.calls, std::vector<std::string>{"first 2 down"});
}

TEST(Notifications, AKeyCallbackCanSetTheKeysColor) {
    auto host = connectedHost();
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(
        [](void*, int32_t vendorKey, bool) {
            const HexlumeLedColor color{vendorKey, 255, 0, 0};
            EXPECT_TRUE(HexlumeSetLedsColors(1, &color));
        },
        nullptr));
    // Drops the registration request, so that the count below covers just what the callback sent.
    host->clearRequests();
    // The color write is a full call to the host made from inside the delivery, so delivering must
    // not block it. Its request is there by the time notify() returns.
    ASSERT_TRUE(host->notify("{\"eventId\":0,\"vendorKey\":42,\"pressed\":true}"));
    ASSERT_EQ(host->callRequests().size(), 1u);
    EXPECT_TRUE(isMethod(host->callRequests()[0], "HexlumeSetLedsColors"));
}

// False means not subscribed: a refused or unanswered subscription leaves
// the previous callback and context in place and never calls its own.
TEST(Notifications, ARefusedSubscriptionLeavesThePreviousOne) {
    struct Case {
        const char* name;
        bool channelRuns;   // a key-press registration started the channel first
        const char* reply;  // "" for no reply
        HexlumeError error;
    };
    const Case cases[] = {
        {"first subscription refused", false, "{\"errorCode\":6}", static_cast<HexlumeError>(6)},
        {"running channel, refused", true, "{\"errorCode\":6}", static_cast<HexlumeError>(6)},
        {"running channel, no reply", true, "", ErrHostUnreachable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each row, so no channel or connection from the previous row affects the
        // result.
        auto host = connectedHost();
        Recorded keys;
        Recorded previous;
        Recorded refused;
        // Sets up something to lose: a running channel and an earlier subscriber whose callback
        // has to survive the refusal.
        if (c.channelRuns) {
            ASSERT_TRUE(HexlumeRegisterKeypressCallback(firstKey, &keys));
            ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &previous));
        }
        // Queued after the setup calls, so it answers the subscription under test and not one of
        // those.
        host->queueReply(c.reply);
        EXPECT_FALSE(HexlumeSubscribeForEvents(onEvent, &refused));
        EXPECT_EQ(HexlumeGetLastError(), c.error);
        // When the very first subscription is refused no channel exists, so there is nothing to
        // deliver through.
        if (host->handlerInstalled()) {
            ASSERT_TRUE(host->notify("{\"eventId\":1,\"deviceId\":\"d\",\"isConnected\":true}"));
        }
        EXPECT_TRUE(refused.calls.empty());
        // Both subscriptions use the same function, so the context tells them apart: the one event
        // must land in the earlier log.
        EXPECT_EQ(previous.calls.size(), c.channelRuns ? 1u : 0u);
        EXPECT_EQ(c.channelRuns, host->handlerInstalled());
    }
}

TEST(Notifications, ARefusedKeyRegistrationIsNeverCalled) {
    // The two ways to fail: the host answers with an error code, or it gives no reply at all.
    const char* replies[] = {"{\"errorCode\":6}", ""};
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        auto host = connectedHost();
        Recorded refused;
        Recorded events;
        host->queueReply(reply);
        EXPECT_FALSE(HexlumeRegisterKeypressCallback(firstKey, &refused));
        // A later subscription starts the channel; the refused callback stays out.
        ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &events));
        // Id 2 goes to key callbacks as well, so a refused one that had been kept would be called
        // here.
        ASSERT_TRUE(
            host->notify("{\"eventId\":2,\"deviceId\":\"k\",\"vendorKey\":3,\"pressed\":true}"));
        EXPECT_EQ(events.calls, std::vector<std::string>{"event key k 3 down"});
        EXPECT_TRUE(refused.calls.empty());
    }
}

// The list a delivery walks is the one it started with, also when a
// registration inside it drops the callbacks of a replaced connection.
TEST(Notifications, ACallbackRegisteredDuringADeliveryWaitsForTheNextOne) {
    auto host = connectedHost();
    static Recorded keys;
    // Registered twice to give the old connection a list of two, which is out of date once the
    // connection is replaced.
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(secondKey, &keys));
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(secondKey, &keys));
    host->breakConnection();
    HexlumePerformProtocolHandshake();
    // Starts the channel on the new connection. The old key callbacks are left for the next key
    // registration to clear, which happens inside a delivery.
    ASSERT_TRUE(HexlumeSubscribeForEvents(
        [](void*, const HexlumeEvent* event) {
            // Matches key 1 alone, so the second notification registers nothing more and firstKey
            // is in the list once.
            if (event->id == EventKeyPress && event->payload.keyEvent->vendorKey == 1) {
                EXPECT_TRUE(HexlumeRegisterKeypressCallback(firstKey, &keys));
            }
        },
        nullptr));
    ASSERT_TRUE(host->notify("{\"eventId\":2,\"vendorKey\":1,\"pressed\":true}"));
    // Neither list shows up in this delivery: the two old callbacks belong to the replaced
    // connection, and firstKey came after the delivery had started.
    EXPECT_TRUE(keys.calls.empty());
    ASSERT_TRUE(host->notify("{\"eventId\":2,\"vendorKey\":2,\"pressed\":true}"));
    EXPECT_EQ(keys.calls, std::vector<std::string>{"first 2 down"});
}

}  // namespace
