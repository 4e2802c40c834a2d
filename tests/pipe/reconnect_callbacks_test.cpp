// Reconnecting from inside key-press callbacks while the host breaks only a
// client's request and reply pipes. Its notification pipe still delivers, so
// the key that starts each round arrives on a connection that can no longer
// answer, and the callback it reaches replaces that connection from the
// connection's own notification thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "hexlume.h"
#include "hostsim/host.h"
#include "support/hostsim_clients.h"
#include "support/pipe_test_env.h"
#include "support/process_counts.h"

namespace sdk::test {
namespace {

constexpr int kRounds = 12;
constexpr int kCountedFromRound = 2;
// Every wait is bounded: a round takes milliseconds, a stuck one forever.
constexpr std::chrono::seconds kRoundLimit{5};
// Room for one replaced connection that lingers until the next delivery (its
// two notification threads, the host's writer for it, their descriptors);
// anything left behind per round exceeds it within the counted rounds.
constexpr int kThreadSlack = 3;
constexpr int kDescriptorSlack = 6;

struct ReconnectCase {
    const char* name;
    // The callback subscribes again too, so that keys also arrive as events.
    bool subscribe;
    // Reconnections made by one callback; before each later one the callback
    // has the host break the pipes of the connection it has just made.
    int reconnections;
};

// Names the case in gtest's messages instead of its bytes.
void PrintTo(const ReconnectCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

const ReconnectCase kCases[] = {
    {"RegistersAgain", false, 1},
    {"RegistersAndSubscribesAgain", true, 1},
    {"ReconnectsTwiceInOneCallback", false, 2},
    {"ReconnectsTwiceAndSubscribesAgain", true, 2},
};

class ReconnectFromCallbacks;

// One key-press registration; its address is the callback's context.
struct Registration {
    ReconnectFromCallbacks* test;
    int index;
    bool replaced;  // a reconnection made since has returned
};

class ReconnectFromCallbacks : public ::testing::TestWithParam<ReconnectCase> {
  protected:
    void SetUp() override {
        testCase = GetParam();
        ASSERT_TRUE(host.start()) << host.lastError();
        HexlumePerformProtocolHandshake();
        ASSERT_EQ(HexlumeGetLastError(), ErrSuccess);
        if (testCase.subscribe) {
            ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, this));
        }
        ASSERT_TRUE(HexlumeRegisterKeypressCallback(onKey, addRegistration()));
        const hostsim::DeviceModel model = host.model();
        for (int key = 0; key <= kRounds; ++key) {
            const auto* led = model.devices.at(0).findKey(letter(key));
            ASSERT_NE(led, nullptr);
            vendorKeys.push_back(led->vendorKey);
        }
    }

    void TearDown() override {
        if (timedOut) {
            // A library thread never came back; unloading would wait for it.
            host.stop();
            std::error_code ignored;
            if (!pipes.folder().empty()) {
                std::filesystem::remove_all(pipes.folder(), ignored);
            }
            std::printf("leaving without unloading the library: a wait timed out\n");
            std::fflush(stdout);
            std::_Exit(1);
        }
    }

    // Key 0 starts round 1; key kRounds comes after the last round.
    static std::string letter(int key) { return std::string(1, static_cast<char>('A' + key)); }

    Registration* addRegistration() {
        std::lock_guard<std::mutex> lock(mutex);
        registrations.push_back(Registration{this, static_cast<int>(registrations.size()), false});
        return &registrations.back();
    }

    static void onKey(void* context, int32_t vendorKey, bool) {
        Registration& registration = *static_cast<Registration*>(context);
        ReconnectFromCallbacks& test = *registration.test;
        bool reconnect = false;
        {
            std::lock_guard<std::mutex> lock(test.mutex);
            test.keyDeliveries[vendorKey].push_back(registration.index);
            if (registration.replaced) {
                test.problems.push_back("registration " + std::to_string(registration.index) +
                                        " called with key " + std::to_string(vendorKey) +
                                        " after a reconnection had returned");
            }
            reconnect = std::exchange(test.armed, false);
            // Under the lock: once the test thread sees what it waits for,
            // it may end and destroy the fixture.
            test.changed.notify_all();
        }
        if (reconnect) {
            test.reconnectFrom(registration);
        }
    }

    static void onEvent(void* context, const HexlumeEvent* event) {
        if (event->id != EventKeyPress) {
            return;
        }
        auto& test = *static_cast<ReconnectFromCallbacks*>(context);
        std::lock_guard<std::mutex> lock(test.mutex);
        ++test.eventDeliveries[event->payload.keyEvent->vendorKey];
        test.changed.notify_all();
    }

    // On the notification thread of the connection being replaced.
    // Every connection made here registers, so that each one has its own
    // notification threads when the next reconnection replaces it (and the
    // host, writing to it, notices when it goes).
    void reconnectFrom(Registration& registration) {
        std::vector<std::string> found;
        Registration* previous = &registration;
        for (int i = 0; i < testCase.reconnections; ++i) {
            if (i > 0 && !host.closeClientPipes(newestClient(host))) {
                found.push_back("the host had no pipes to break before reconnection " +
                                std::to_string(i + 1));
            }
            const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
            if (HexlumeGetLastError() != ErrSuccess || details.serverVersion == nullptr) {
                found.push_back("reconnection " + std::to_string(i + 1) + " failed with error " +
                                std::to_string(HexlumeGetLastError()));
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                previous->replaced = true;
            }
            if (testCase.subscribe && !HexlumeSubscribeForEvents(onEvent, this)) {
                found.push_back("subscribing again failed with error " +
                                std::to_string(HexlumeGetLastError()));
            }
            previous = addRegistration();
            if (!HexlumeRegisterKeypressCallback(onKey, previous)) {
                found.push_back("registering again failed with error " +
                                std::to_string(HexlumeGetLastError()));
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        problems.insert(problems.end(), found.begin(), found.end());
        ++roundsDone;
        changed.notify_all();
    }

    template <typename Predicate>
    bool waitFor(Predicate done) {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, kRoundLimit, done)) {
            return true;
        }
        timedOut = true;
        return false;
    }

    // Each round: the host breaks the newest connection's request and reply
    // pipes, then a key press arrives on it and its callback reconnects. The
    // counts are read after round kCountedFromRound and after the last one.
    void playRounds(std::optional<ProcessCounts>& counted, std::optional<ProcessCounts>& last) {
        for (int round = 1; round <= kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const int client = newestClient(host);
            ASSERT_TRUE(host.closeClientPipes(client));
            {
                std::lock_guard<std::mutex> lock(mutex);
                armed = true;
            }
            ASSERT_GE(host.sendKey(letter(round - 1), true), 1);
            ASSERT_TRUE(waitFor([&] { return roundsDone == round; }))
                << "the key-press callback did not come back from reconnecting within "
                << kRoundLimit.count() << " s";
            EXPECT_GE(newestClient(host), client + testCase.reconnections)
                << "the callback's handshake made no new connection";
            if (round == kCountedFromRound || round == kRounds) {
                // Let threads that are on their way out finish leaving.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                (round == kRounds ? last : counted) = processCounts();
            }
        }
    }

    std::vector<std::string> takeProblems() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(problems, {});
    }

    ReconnectCase testCase{};
    PipeTestEnv pipes;
    hostsim::Host host;
    std::vector<int32_t> vendorKeys;  // by key index

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Registration> registrations;             // by index
    std::map<int32_t, std::vector<int>> keyDeliveries;  // vendor key: registrations called
    std::map<int32_t, int> eventDeliveries;             // vendor key: key events
    std::vector<std::string> problems;
    bool armed = false;  // the next key press reconnects
    int roundsDone = 0;
    bool timedOut = false;
};

TEST_P(ReconnectFromCallbacks, EachKeyReachesTheNewestRegistrationOnce) {
    std::optional<ProcessCounts> counted, last;
    playRounds(counted, last);
    if (HasFatalFailure()) {
        return;
    }
    // One more key, on the newest connection, which nobody breaks.
    ASSERT_GE(host.sendKey(letter(kRounds), true), 1);
    const int32_t finalKey = vendorKeys.at(kRounds);
    ASSERT_TRUE(waitFor([&] {
        return !keyDeliveries[finalKey].empty() &&
               (!testCase.subscribe || eventDeliveries[finalKey] > 0);
    })) << "the last registration got no key within "
        << kRoundLimit.count() << " s";
    // Late copies of a key would come within this.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    for (const std::string& problem : takeProblems()) {
        ADD_FAILURE() << problem;
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (int key = 0; key <= kRounds; ++key) {
        // Each round's callback registers once per reconnection it makes.
        const int current = key * testCase.reconnections;
        SCOPED_TRACE("key " + letter(key) + ", registration " + std::to_string(current) +
                     " current");
        const int32_t vendorKey = vendorKeys.at(key);
        EXPECT_EQ(keyDeliveries[vendorKey], std::vector<int>{current})
            << "registrations that got the key, in order";
        if (testCase.subscribe) {
            EXPECT_EQ(eventDeliveries[vendorKey], 1) << "times the key arrived as an event";
        }
    }
}

TEST_P(ReconnectFromCallbacks, ThreadsAndDescriptorsStayFlat) {
    if (!processCounts()) {
        GTEST_SKIP() << "this system gives no thread or descriptor counts";
    }
    std::optional<ProcessCounts> counted, last;
    playRounds(counted, last);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(counted && last);
    for (const std::string& problem : takeProblems()) {
        ADD_FAILURE() << problem;
    }
    const int rounds = kRounds - kCountedFromRound;
    EXPECT_LE(last->threads - counted->threads, kThreadSlack)
        << "threads: " << counted->threads << " after round " << kCountedFromRound << ", "
        << last->threads << " after " << rounds << " more";
    EXPECT_LE(last->descriptors - counted->descriptors, kDescriptorSlack)
        << "descriptors: " << counted->descriptors << " after round " << kCountedFromRound << ", "
        << last->descriptors << " after " << rounds << " more";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReconnectFromCallbacks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReconnectCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sdk::test
