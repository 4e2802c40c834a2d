// The page's state texts and the event stream's queues: changes only, at a
// bounded rate, and a subscriber that falls behind costs nobody but itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "hostsim/web/event_feed.h"
#include "hostsim/web/rig_state.h"
#include "json/json.h"

namespace sdk::hostsim::web {
namespace {

// One device with two dark LEDs that nobody owns. `colors` and `owners` run parallel to `leds`, so
// index 1 in each of them belongs to the LED with id 2.
RigState twoLeds() {
    RigState state;
    state.running = true;
    LitDevice device;
    device.device.model = "Board";
    device.device.leds = {Led{1, 0, 0, 10, 10, "A", 4}, Led{2, 0, 12, 10, 10, "B", 5}};
    device.colors = {Rgb{}, Rgb{}};
    device.owners = {0, 0};
    state.devices.push_back(device);
    return state;
}

// Each entry reads [LED id, color, owner]. Index 1 set to Rgb{255, 16, 1} with owner 7 therefore
// comes out as [2, "#ff1001", 7], and LED 1 is not mentioned.
TEST(WebStateTest, ChangesNameOnlyTheLedsThatChanged) {
    const RigState before = twoLeds();
    RigState after = before;
    after.devices[0].colors[1] = Rgb{255, 16, 1};
    after.devices[0].owners[1] = 7;
    // Starts as the opposite of what is expected, so the check proves that changesJson() sets it.
    // The next test starts it as false for the same reason.
    bool full = true;
    const sdk::Json changes = sdk::Json::parse(changesJson(before, after, full));
    EXPECT_FALSE(full);
    ASSERT_EQ(changes.get("leds").size(), 1);
    EXPECT_EQ(changes.get("leds").get(0).get(0).asInt(), 2);
    EXPECT_EQ(changes.get("leds").get(0).get(1).asString(), "#ff1001");
    EXPECT_EQ(changes.get("leds").get(0).get(2).asInt(), 7);
    // A section in which nothing changed is left out altogether, not sent empty.
    EXPECT_FALSE(changes.hasMember("clients"));
    EXPECT_FALSE(changes.hasMember("log"));

    // Two equal states give an empty string and not an empty object, which tells the caller there
    // is nothing to send.
    EXPECT_EQ(changesJson(after, after, full), "");
    EXPECT_FALSE(full);
}

// Unplugging alters the device itself and not just a color, so the whole state is sent: both LEDs
// are listed although neither changed.
TEST(WebStateTest, AnotherDeviceListMeansTheWholeState) {
    const RigState before = twoLeds();
    RigState after = before;
    after.devices[0].plugged = false;
    bool full = false;
    const sdk::Json state = sdk::Json::parse(changesJson(before, after, full));
    EXPECT_TRUE(full);
    EXPECT_FALSE(state.get("devices").get(0).get("plugged").asBool());
    EXPECT_EQ(state.get("leds").size(), 2);
}

TEST(WebStateTest, NewRequestsOnlyAndClientTextsKeptValidJson) {
    RigState before = twoLeds();
    before.logTotal = 1;
    before.logTail = {RecordedRequest{1, "{\"method\":\"Old\"}", "Old", false, ""}};
    RigState after = before;
    after.logTotal = 2;
    // Quotes, backslashes, control bytes, UTF-8 kept, a stray byte.
    after.logTail.push_back(
        RecordedRequest{2, std::string("q\"\\\x01\n\xc3\xa9\xff\xf8", 9), "", false, ""});
    bool full = false;
    const std::string text = changesJson(before, after, full);
    EXPECT_NE(text.find("\"text\":\"q\\\"\\\\\\u0001\\u000a\xc3\xa9\\u00ff\\u00f8\""),
              std::string::npos)
        << text;
    const sdk::Json log = sdk::Json::parse(text).get("log");
    EXPECT_EQ(log.get("total").asInt(), 2);
    // Only the request that `before` lacked is sent, though the tail of `after` holds both. The
    // total still counts both.
    ASSERT_EQ(log.get("requests").size(), 1);
    EXPECT_EQ(log.get("requests").get(0).get("client").asInt(), 2);
}

// A rig whose lit color the test sets; each capture is counted.
class FakeRig {
  public:
    // Locked so that a capture on one thread and set() on another cannot meet halfway.
    RigState capture() {
        std::lock_guard<std::mutex> lock(mutex);
        ++captures;
        RigState state = twoLeds();
        state.devices[0].colors[0] = Rgb{level, 0, 0};
        return state;
    }
    void set(int value) {
        std::lock_guard<std::mutex> lock(mutex);
        level = value;
    }
    std::mutex mutex;
    int level = 0;
    int captures = 0;
};

TEST(WebEventFeedTest, FirstTheWholeStateThenChangesOnly) {
    FakeRig rig;
    EventFeed feed([&] { return rig.capture(); });
    feed.start();
    auto subscriber = feed.subscribe();
    ASSERT_TRUE(subscriber);
    std::string event;
    ASSERT_TRUE(feed.next(*subscriber, 2000, event));
    EXPECT_EQ(event.rfind("event: state\ndata: {", 0), 0u) << event;

    // The color is set before changed() is called. The other way round, a capture could still see
    // the old color and the new one would wait for the next signal.
    rig.set(9);
    feed.changed();
    ASSERT_TRUE(feed.next(*subscriber, 2000, event));
    // Level 9 becomes Rgb{9, 0, 0}, hence #090000 on LED 1 with owner 0. The blank line at the end
    // closes the event, as the event stream format demands.
    EXPECT_EQ(event, "event: changes\ndata: {\"leds\":[[1,\"#090000\",0]]}\n\n");
    // next() returns false when its time runs out, so this waits 400 ms for silence.
    EXPECT_FALSE(feed.next(*subscriber, 400, event)) << "nothing changed: " << event;
    feed.stop();
}

TEST(WebEventFeedTest, ManyChangesAtOnceAreAtMostThirtyEventsASecond) {
    FakeRig rig;
    EventFeed feed([&] { return rig.capture(); });
    feed.start();
    auto subscriber = feed.subscribe();
    std::string event;
    // Takes the first whole state out of the queue, so that the count below covers the changes
    // alone.
    ASSERT_TRUE(feed.next(*subscriber, 2000, event));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; !done; ++i) {
            // Neighbouring values differ even where 255 wraps to 0, so every signal has a real
            // change behind it, and the color stays within a byte.
            rig.set(i % 256);
            feed.changed();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int events = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000)) {
        if (feed.next(*subscriber, 100, event)) {
            // One call may hand over several events in one text, so the headings are counted and
            // not the calls.
            for (size_t at = event.find("event: "); at != std::string::npos;
                 at = event.find("event: ", at + 1))
                ++events;
        }
    }
    // Without this the writer would loop forever and join() would not return.
    done = true;
    writer.join();
    feed.stop();
    // Several hundred changes; one event per 33 ms at most, one more at the edges.
    EXPECT_GE(events, 3);
    EXPECT_LE(events, kMaxEventsPerSecond + 2);
}

TEST(WebEventFeedTest, ASubscriberThatDoesNotReadLosesItsQueueAndGetsTheStateAgain) {
    FakeRig rig;
    // The 4 is the length of each subscriber's queue, well below the 12 changes made further down.
    EventFeed feed([&] { return rig.capture(); }, 4);
    feed.start();
    auto stalled = feed.subscribe();
    auto reader = feed.subscribe();
    std::string event;
    ASSERT_TRUE(feed.next(*stalled, 2000, event));
    ASSERT_TRUE(feed.next(*reader, 2000, event));
    // Changes go on while `stalled` reads nothing; `reader` keeps up.
    for (int i = 1; i <= 12; ++i) {
        rig.set(i);
        feed.changed();
        // Waiting for `reader` in each round makes every change an event of its own. Without the
        // wait the rate limit could merge the 12 changes into a few that still fit the queue of
        // `stalled`.
        ASSERT_TRUE(feed.next(*reader, 2000, event)) << i;
        EXPECT_NE(event.find("changes"), std::string::npos);
    }
    EXPECT_GE(stalled->overflows(), 1u);
    EXPECT_EQ(reader->overflows(), 0u);
    // After an overflow the queued changes are gone, so `stalled` gets a whole state instead of
    // changes with a gap. It shows the last level, 12, as #0c0000.
    ASSERT_TRUE(feed.next(*stalled, 2000, event));
    EXPECT_EQ(event.rfind("event: state\n", 0), 0u) << event;
    EXPECT_NE(event.find("[1,\"#0c0000\",0]"), std::string::npos) << "the latest colors";
    feed.stop();
}

TEST(WebEventFeedTest, SubscribersAreBoundedAndStopEndsEveryWait) {
    FakeRig rig;
    // Queues of 8 events and room for 2 subscribers. A third subscribe() returns null until
    // unsubscribe() gives a place back.
    EventFeed feed([&] { return rig.capture(); }, 8, 2);
    feed.start();
    auto first = feed.subscribe();
    auto second = feed.subscribe();
    EXPECT_TRUE(first && second);
    EXPECT_FALSE(feed.subscribe());
    feed.unsubscribe(second);
    EXPECT_TRUE(feed.subscribe());

    std::string event;
    ASSERT_TRUE(feed.next(*first, 2000, event));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        feed.stop();
    });
    const auto start = std::chrono::steady_clock::now();
    // The queue was emptied above, so this really waits. stop() arrives after about 100 ms from
    // the other thread and has to wake it. The five-second limit tells that from the 10-second
    // timeout running out.
    EXPECT_FALSE(feed.next(*first, 10000, event));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    stopper.join();
    EXPECT_TRUE(feed.stopped());
}

}  // namespace
}  // namespace sdk::hostsim::web
