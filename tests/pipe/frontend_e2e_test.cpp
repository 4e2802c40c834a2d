// Every export family end to end: the public C API against the host
// simulator over real pipes (Unix sockets on Linux, named pipes under Wine).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hexlume.h"
#include "hostsim/host.h"
#include "support/callback_log.h"
#include "support/pipe_test_env.h"

namespace {

using sdk::hostsim::FaultKind;
using sdk::hostsim::FaultRule;
using sdk::hostsim::Host;
using sdk::hostsim::HostSettings;

// Fixture for the tests in which the library talks to a simulated host. Constructing it does not
// start the host: a test calls startHost to leave the handshake to itself, connect to have it
// done, or neither to find nobody listening.
class EndToEnd : public ::testing::Test {
  protected:
    // The settings go in before start, so the first connection already meets the wanted protocol
    // version.
    void startHost(int protocolVersion = 16) {
        HostSettings settings;
        settings.protocolVersion = protocolVersion;
        host.setSettings(settings);
        ASSERT_TRUE(host.start()) << host.lastError();
    }
    // Comparing the learnt version with the configured one shows that the answer came from this
    // host with these settings, which the version gate test relies on when it restarts the host
    // again and again.
    void connect(int protocolVersion = 16) {
        startHost(protocolVersion);
        const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
        ASSERT_EQ(HexlumeGetLastError(), ErrSuccess);
        ASSERT_EQ(details.serverProtocolVersion, protocolVersion);
    }
    // Looks the key up in the simulator's model, not through the library, so it gives an
    // independent expectation at whatever protocol version the host speaks. The reference points
    // into `model`, which the next call overwrites; callers therefore copy the field they need at
    // once, as in `const int32_t a = keyLed("A").ledId`.
    const sdk::hostsim::Led& keyLed(const std::string& key) {
        model = host.model();
        for (const auto& device : model.devices) {
            if (const auto* led = device.findKey(key)) {
                return *led;
            }
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, and a reference
        // must still be returned. The first LED of the first device stands in; with no device or
        // LED at all, at() throws.
        ADD_FAILURE() << "no key " << key;
        return model.devices.at(0).leds.at(0);
    }

    sdk::test::PipeTestEnv pipes;  // before the host: it names the socket folder
    Host host;
    // Snapshot that keyLed's references point into. It is a member because a local copy would be
    // gone by the time the caller reads the LED.
    sdk::hostsim::DeviceModel model;
};

TEST_F(EndToEnd, HandshakeLearnsTheHostsVersion) {
    startHost();
    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    // The library's own version is compared with a literal, so it has to be changed here together
    // with the library. The host's version below is taken from the settings and follows them by
    // itself.
    EXPECT_STREQ(details.sdkVersion, "3.0.464");
    EXPECT_STREQ(details.serverVersion, host.settings().versionText.c_str());
    EXPECT_EQ(details.serverProtocolVersion, 16);
    EXPECT_FALSE(details.breakingChanges);
}

// The host object exists but is never started, so there is no pipe to connect to.
TEST_F(EndToEnd, NoHostFailsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    // Well below the 2000 ms that a busy pipe may cost: nothing is waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(HexlumeGetLastError(), ErrHostUnreachable);
    // Without a reply the version string stays null, so users of the details must test it before
    // reading it.
    EXPECT_EQ(details.serverVersion, nullptr);
}

// Relies on the library numbering devices in the order of the host's model: index i is compared
// with model.devices[i] throughout.
TEST_F(EndToEnd, DevicesAndLayoutsMatchTheProfile) {
    connect();
    model = host.model();
    ASSERT_EQ(HexlumeGetDeviceCount(), static_cast<int32_t>(model.devices.size()));
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    // Sums the LEDs of each device, because the query without a device index must return the
    // positions of all devices together.
    std::size_t allLeds = 0;
    for (std::size_t i = 0; i < model.devices.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& expected = model.devices[i];
        // The null check has to be fatal: the lines after it read through the pointer.
        const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(static_cast<int32_t>(i));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->type, expected.type);
        EXPECT_EQ(info->model, expected.model);
        EXPECT_EQ(info->deviceId, expected.deviceId);
        EXPECT_EQ(info->capsMask, expected.capsMask);
        EXPECT_EQ(info->channels.channelsCount, static_cast<int32_t>(expected.channels.size()));
        for (int32_t c = 0; c < info->channels.channelsCount; ++c) {
            EXPECT_EQ(info->channels.channels[c].totalLedsCount,
                      expected.channels[c].totalLedsCount());
            EXPECT_EQ(info->channels.channels[c].devicesCount,
                      static_cast<int32_t>(expected.channels[c].devices.size()));
        }
        const HexlumeLedPositions* positions =
            HexlumeGetLedPositionsByDeviceIndex(static_cast<int32_t>(i));
        ASSERT_NE(positions, nullptr);
        EXPECT_EQ(positions->positionsCount, static_cast<int32_t>(expected.leds.size()));
        allLeds += expected.leds.size();
    }
    const HexlumeLedPositions* all = HexlumeGetLedPositions();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->positionsCount, static_cast<int32_t>(allLeds));

    // The device count is the first index past the end: with two devices, 0 and 1 are valid and 2
    // is asked for. The result must be null with an argument error.
    EXPECT_EQ(HexlumeGetDeviceInfo(static_cast<int32_t>(model.devices.size())), nullptr);
    EXPECT_EQ(HexlumeGetLastError(), ErrInvalidArgument);
}

TEST_F(EndToEnd, LetterKeysAndProperties) {
    connect();
    const int32_t a = keyLed("A").ledId;
    // Zero is what the key lookup returns when it fails, so a real id of 0 would let the
    // comparisons below pass on a failed call.
    EXPECT_NE(a, 0);
    EXPECT_EQ(HexlumeGetLedIdForKeyName('A'), a);
    // Upper and lower case name the same physical key.
    EXPECT_EQ(HexlumeGetLedIdForKeyName('a'), a);
    EXPECT_EQ(HexlumeGetLedIdForKeyName('Z'), keyLed("Z").ledId);

    // `keyboard` refers into this snapshot, so keyLed must not be called while it is in use: it
    // would assign `model` anew underneath the loops.
    model = host.model();
    const auto& keyboard = model.devices.at(0);
    // Empty property lists would let both loops pass without having checked anything.
    ASSERT_FALSE(keyboard.boolProperties.empty());
    ASSERT_FALSE(keyboard.int32Properties.empty());
    for (const auto& property : keyboard.boolProperties) {
        // Starts as the opposite of the expected value, so a call that reports success without
        // writing its output is caught. For an expected true the variable starts as false.
        bool value = !property.second;
        EXPECT_TRUE(HexlumeGetBoolPropertyValue(0, property.first, &value));
        EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
        EXPECT_EQ(value, property.second);
    }
    for (const auto& property : keyboard.int32Properties) {
        int32_t value = -1;
        EXPECT_TRUE(HexlumeGetInt32PropertyValue(0, property.first, &value));
        EXPECT_EQ(value, property.second);
    }
    // A property the device does not have: the host refuses it.
    int32_t value = 0;
    // Just a failure is required, not a particular error code, since the refusal is the host's.
    HexlumeGetInt32PropertyValue(0, 0x2FFF, &value);
    EXPECT_NE(HexlumeGetLastError(), ErrSuccess);
}

TEST_F(EndToEnd, ColorsSetAreColorsRead) {
    connect();
    const int32_t a = keyLed("A").ledId;
    const int32_t b = keyLed("B").ledId;
    // The members are the LED id, then red, green and blue.
    const HexlumeLedColor set[] = {{a, 255, 0, 10}, {b, 1, 2, 3}};
    ASSERT_TRUE(HexlumeSetLedsColors(2, set));
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    // Asks in the reverse order and with zeroed colors, so the answers must be matched by LED id
    // and not by position: get[0] is now B and must read 1 and 3, get[1] is A and must read 255
    // and 10.
    HexlumeLedColor get[] = {{b, 0, 0, 0}, {a, 0, 0, 0}};
    ASSERT_TRUE(HexlumeGetLedsColors(2, get));
    EXPECT_EQ(get[0].r, 1);
    EXPECT_EQ(get[0].b, 3);
    EXPECT_EQ(get[1].r, 255);
    EXPECT_EQ(get[1].b, 10);
    // Looks at the host's own state, which a library that merely remembered the colors it was
    // given could not satisfy.
    EXPECT_EQ(host.litColor(a).r, 255);

    // An LED the host does not know is refused by the host.
    const HexlumeLedColor unknown[] = {{1700, 1, 1, 1}};
    EXPECT_FALSE(HexlumeSetLedsColors(1, unknown));
    EXPECT_NE(HexlumeGetLastError(), ErrSuccess);
}

TEST_F(EndToEnd, BufferedColorsLightOnFlush) {
    connect();
    const int32_t q = keyLed("Q").ledId;
    const HexlumeLedColor first[] = {{q, 10, 10, 10}};
    const HexlumeLedColor second[] = {{q, 20, 30, 40}};
    ASSERT_TRUE(HexlumeSetLedsColorsBufferByDeviceIndex(0, 1, first));
    // Writes the same LED again before the flush. The later color must win, so green reads 30
    // afterwards and not 10.
    ASSERT_TRUE(HexlumeSetLedsColorsBufferByDeviceIndex(0, 1, second));
    EXPECT_EQ(host.litColor(q).r, 0);  // nothing sent yet
    ASSERT_TRUE(HexlumeSetLedsColorsFlushBuffer());
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    HexlumeLedColor get[] = {{q, 0, 0, 0}};
    ASSERT_TRUE(HexlumeGetLedsColorsByDeviceIndex(0, 1, get));
    EXPECT_EQ(get[0].g, 30);
    EXPECT_TRUE(HexlumeSetLedsColorsFlushBuffer());  // an empty flush succeeds too
}

TEST_F(EndToEnd, ControlAndPriority) {
    connect();
    EXPECT_TRUE(HexlumeRequestControl(AccessModeControl));
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    EXPECT_TRUE(HexlumeSetLayerPriority(200));
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    // What the host recorded is checked here, not what the library returned. One client is
    // expected because the whole test process shares a single connection.
    const auto clients = host.clients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_TRUE(clients[0].holdsControl);
    EXPECT_EQ(clients[0].layerPriority, 200);
    EXPECT_TRUE(HexlumeReleaseControl(AccessModeControl));
    // `clients` is a copy from before the release, so the host has to be asked again.
    EXPECT_FALSE(host.clients().at(0).holdsControl);
}

// One host version and the export groups that must work with it. The number beside a flag is the
// lowest protocol version that offers the group, so the flag is true from that version upwards.
struct GateCase {
    int version;
    bool positionsByDevice;  // 3
    bool readColors;        // 4
    bool buffer;             // 5
    bool properties;         // 6
    bool subscribe;          // 11
};

TEST_F(EndToEnd, VersionGatesFollowTheHostsVersion) {
    // Versions 3 to 6 each switch on one more group, and 1 has none of them. Subscribing, which
    // needs 11, is refused at 6 and accepted at 16. Version 17 shows that a host newer than 16 is
    // still accepted with everything available.
    const GateCase cases[] = {
        {1, false, false, false, false, false}, {3, true, false, false, false, false},
        {4, true, true, false, false, false},   {5, true, true, true, false, false},
        {6, true, true, true, true, false},     {16, true, true, true, true, true},
        {17, true, true, true, true, true},
    };
    // Turns a flag into the error expected: a group the host is too old for must end in
    // ErrProtocolMismatch, not in some error from the host.
    auto gate = [](bool ok) { return ok ? ErrSuccess : ErrProtocolMismatch; };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.version);
        // A running host keeps its version, so each round stops it and handshakes again with the
        // next one. In the first round nothing is running yet.
        host.stop();
        connect(c.version);
        HexlumeGetLedPositionsByDeviceIndex(0);
        // The error is compared and not the return value, because these exports return different
        // types.
        EXPECT_EQ(HexlumeGetLastError(), gate(c.positionsByDevice));
        HexlumeLedColor one[] = {{keyLed("A").ledId, 0, 0, 0}};
        HexlumeGetLedsColors(1, one);
        EXPECT_EQ(HexlumeGetLastError(), gate(c.readColors));
        HexlumeSetLedsColorsBufferByDeviceIndex(0, 1, one);
        EXPECT_EQ(HexlumeGetLastError(), c.buffer ? ErrSuccess : ErrProtocolMismatch);
        bool value = false;
        // Device 0 must have this property as a bool, since from version 6 on the call is expected
        // to succeed.
        HexlumeGetBoolPropertyValue(0, 0x1001, &value);
        EXPECT_EQ(HexlumeGetLastError(), gate(c.properties));
        HexlumeSubscribeForEvents([](void*, const HexlumeEvent*) {}, nullptr);
        EXPECT_EQ(HexlumeGetLastError(), gate(c.subscribe));
    }
}

TEST_F(EndToEnd, ARestartedHostNeedsANewHandshake) {
    connect();
    ASSERT_TRUE(host.restart());
    // The library does not reconnect by itself: after the restart a call returns its failure value
    // until the handshake has been repeated.
    EXPECT_EQ(HexlumeGetDeviceCount(), -1);
    EXPECT_EQ(HexlumeGetLastError(), ErrHostUnreachable);
    HexlumePerformProtocolHandshake();
    ASSERT_EQ(HexlumeGetLastError(), ErrSuccess);
    EXPECT_GT(HexlumeGetDeviceCount(), 0);
}

TEST_F(EndToEnd, ASilentHostTimesOutAndBreaksTheConnection) {
    connect();
    FaultRule drop;
    drop.kind = FaultKind::Drop;
    // Confines the fault to one method, so the handshake further down is still answered. The last
    // device count expects an answer as well, so the rule must be spent after dropping a single
    // request.
    drop.method = "HexlumeGetDeviceCount";
    host.faults().add(drop);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HexlumeGetDeviceCount(), -1);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(HexlumeGetLastError(), ErrHostUnreachable);
    // Brackets one time-out of about 5 s. Waiting twice in a row, as after a hidden retry, would
    // take about 10 s and break the upper bound.
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_LT(waited, std::chrono::milliseconds(9000));
    // Broken for good: the next call fails at once, the next handshake mends it.
    EXPECT_EQ(HexlumeGetDeviceCount(), -1);
    EXPECT_EQ(HexlumeGetLastError(), ErrHostUnreachable);
    HexlumePerformProtocolHandshake();
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    EXPECT_GT(HexlumeGetDeviceCount(), 0);
}

TEST_F(EndToEnd, ConcurrentCallersEachGetTheirOwnReply) {
    connect();
    const char letters[] = "ABCDEFGH";
    // Filled before any thread starts, because keyLed rewrites the shared `model` without a lock.
    // The threads then merely read this vector.
    std::vector<int32_t> expected;
    for (int t = 0; t < 8; ++t) {
        expected.push_back(keyLed(std::string(1, letters[t])).ledId);
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before those locals go away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // The left side of || is evaluated first, so the last error belongs to the lookup
                // just made on this thread. Together the eight threads make 400 lookups.
                if (HexlumeGetLedIdForKeyName(letters[t]) != expected[t] ||
                    HexlumeGetLastError() != ErrSuccess) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(EndToEnd, KeyPressesAndDeviceEventsReachTheCallbacks) {
    connect();
    sdk::test::CallbackLog log;
    // The C interface takes a plain function pointer, so the lambda cannot capture anything; the
    // log reaches it through the context pointer.
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(
        [](void* context, int32_t vendorKey, bool pressed) {
            static_cast<sdk::test::CallbackLog*>(context)->add("key " + std::to_string(vendorKey) +
                                                               (pressed ? " down" : " up"));
        },
        &log));
    ASSERT_TRUE(HexlumeSubscribeForEvents(
        [](void* context, const HexlumeEvent* event) {
            // The id tells which payload member is valid, so it is tested before
            // deviceConnectionEvent is read.
            if (event->id == EventDeviceConnectionChanged) {
                static_cast<sdk::test::CallbackLog*>(context)->add(
                    std::string("device ") + event->payload.deviceConnectionEvent->deviceId +
                    (event->payload.deviceConnectionEvent->isConnected ? " in" : " out"));
            }
        },
        &log));
    const int vendorKey = keyLed("A").vendorKey;
    ASSERT_EQ(host.sendKey("A", true), 1);
    EXPECT_EQ(log.take(1), std::vector<std::string>{"key " + std::to_string(vendorKey) + " down"});
    ASSERT_TRUE(host.unplug(1));
    // The device id is looked up after the unplugging, so the test counts on the model still
    // listing the device at index 1.
    EXPECT_EQ(log.take(1),
              std::vector<std::string>{"device " + host.model().devices.at(1).deviceId + " out"});
}

TEST_F(EndToEnd, AsyncWritesLightTheKeys) {
    connect();
    const int32_t a = keyLed("A").ledId;
    // Carries the outcome from the callback to the test. The mutex guards `calls` and `result`.
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
        bool result = false;
    } done;
    const HexlumeLedColor color[] = {{a, 7, 8, 9}};
    // The return value and the result handed to the callback are checked separately: the first
    // comes back at once, the second when the write has completed.
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(
        1, color,
        [](void* context, bool result, HexlumeError) {
            auto* d = static_cast<Done*>(context);
            std::lock_guard<std::mutex> lock(d->mutex);
            ++d->calls;
            d->result = result;
            // Notifying with the mutex held keeps `done` alive during the call: the waiting test
            // cannot return from wait_for, and so cannot leave the scope, before the lock is given
            // up.
            d->changed.notify_all();
        },
        &done));
    std::unique_lock<std::mutex> lock(done.mutex);
    // The predicate also covers a callback that ran before the wait began; its notification alone
    // would have been missed.
    ASSERT_TRUE(
        done.changed.wait_for(lock, std::chrono::seconds(5), [&] { return done.calls > 0; }));
    EXPECT_TRUE(done.result);
    EXPECT_EQ(host.litColor(a).g, 8);
}

}  // namespace
