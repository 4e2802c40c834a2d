// A host restart in the middle of an animation, through the C++ layer alone:
// the frames resume, and priority, control and the key handlers come back,
// each key reaching each handler once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cpp/recorder.h"
#include "hexlume.hpp"
#include "hostsim/host.h"
#include "support/pipe_test_env.h"

namespace hexlume::test {
namespace {

constexpr int kLedOfA = 60;
constexpr int kLedOfEsc = 1;
constexpr int kPriority = 200;

struct RestartCase {
    const char* name;
    int protocolBefore;
    int protocolAfter;
    bool events;  // an onEvent handler too
    ConnectionState restored;
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const RestartCase& c, std::ostream* out) {
    *out << c.name;
}

// In the last case the host comes back with protocol 10 instead of 16. The client then reports
// ProtocolTooOld, but frames, priority, control and keys must return just as in the other cases.
const RestartCase kCases[] = {
    {"KeysThroughEvents", 16, 16, true, ConnectionState::Reconnected},
    {"KeysThroughRegistration", 5, 5, false, ConnectionState::Reconnected},
    {"HostComesBackTooOldForEvents", 16, 10, true, ConnectionState::ProtocolTooOld},
};

struct Key {
    int vendorKey;
    bool pressed;
    bool operator==(const Key& o) const { return vendorKey == o.vendorKey && pressed == o.pressed; }
};

class CppRestart : public ::testing::TestWithParam<RestartCase> {
  protected:
    void SetUp() override {
        sdk::hostsim::HostSettings settings;
        settings.protocolVersion = GetParam().protocolBefore;
        host.setSettings(settings);
        ASSERT_TRUE(host.start()) << host.lastError();
    }

    // Frames of a red that counts up, on the keyboard, until stopped.
    void animate(const Client& client) {
        // One Frame serves the whole animation, so it has to work again after flushes that failed
        // while the host was away.
        Frame frame = client.frame(0);
        for (int i = 0; !stop.load(); ++i) {
            // Runs from 1 to 250 and starts over: i = 249 gives 250 and i = 250 gives 1. It is
            // never 0, because the test takes black as a sign that no frame has arrived.
            const auto red = static_cast<std::uint8_t>(1 + i % 250);
            frame.set(kLedOfA, Color{red, 0, 0});
            frame.set(kLedOfEsc, Color{red, 0, 0});
            const Result<void> sent = frame.flush();
            // Losing the host is expected during a restart. Any other error is counted and fails
            // the test at the end.
            if (!sent && sent.error() != Error::HostUnreachable) {
                otherFailures.fetch_add(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    sdk::test::PipeTestEnv pipes;
    sdk::hostsim::Host host;
    // Shared with the animation thread, as is the counter below, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> otherFailures{0};
};

TEST_P(CppRestart, FramesAndSetupComeBackAfterEachRestart) {
    const RestartCase& c = GetParam();
    Client client = Client::connect().value();
    ControlLease lease = client.requestControl().value();
    ASSERT_TRUE(client.setLayerPriority(kPriority).ok());
    Recorder<Key> keys;
    Subscription onKey = client.onKey([&](KeyEvent key) {
        keys.add(Key{key.vendorKey, key.pressed});
    });
    ASSERT_TRUE(onKey.status().ok());
    Subscription onEvent;
    if (c.events) {
        // The function does nothing; what counts is that an event subscription exists beside the
        // key handler when the host restarts.
        onEvent = client.onEvent([](const Event&) {});
        ASSERT_TRUE(onEvent.status().ok());
    }
    Recorder<ConnectionState> states;
    Subscription watch = client.onConnectionChange([&](ConnectionState s) { states.add(s); });

    std::thread animator([&] { animate(client); });
    const auto lit = [&] { return host.litColor(kLedOfA) != sdk::hostsim::Rgb{}; };
    // Makes sure that the animation is running before the first restart interrupts it.
    EXPECT_TRUE(eventually(lit));

    const int vendorKeyOfB = host.model().devices.at(0).findKey("B")->vendorKey;
    // Both lists grow over the rounds because the recorders are never emptied: two keys and two
    // states after the first restart, four of each after the second. A late duplicate from the
    // first round would therefore fail the second.
    std::vector<Key> expectedKeys;
    std::vector<ConnectionState> expectedStates;
    // The second round shows that a restored session can itself be restored. In the last case it
    // goes from protocol 10 to 10, since only the first restart changes the version.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("restart " + std::to_string(round + 1));
        sdk::hostsim::HostSettings settings;
        settings.protocolVersion = c.protocolAfter;
        host.setSettings(settings);
        ASSERT_TRUE(host.restart(200)) << host.lastError();
        // A restarted host starts black; the next frames light it again.
        EXPECT_TRUE(eventually(lit, std::chrono::seconds(1))) << "no frame within a second";
        EXPECT_TRUE(eventually([&] {
            // One snapshot for both conditions, so control and priority must hold for the same
            // client at the same time.
            const sdk::hostsim::ClientStatus live = liveClient(host);
            return live.holdsControl && live.layerPriority == kPriority;
        })) << "control or priority not restored";
        for (bool pressed : {true, false}) {
            EXPECT_EQ(host.sendKey("B", pressed), 1);
            expectedKeys.push_back(Key{vendorKeyOfB, pressed});
            // Waits for each key before sending the next, and the recorder's extra 100 ms would
            // catch a second delivery of the same key.
            EXPECT_EQ(keys.waitFor(expectedKeys.size()), expectedKeys);
        }
        expectedStates.push_back(ConnectionState::Lost);
        expectedStates.push_back(c.restored);
        EXPECT_EQ(states.waitFor(expectedStates.size()), expectedStates);
    }
    // Must come before the join, as the animation loop has no other way to end.
    stop = true;
    animator.join();
    EXPECT_EQ(otherFailures.load(), 0);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, CppRestart, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hexlume::test
