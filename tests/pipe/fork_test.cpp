// fork() while the library runs. The child has only the forking thread,
// none of the library's, and shares every descriptor with the parent: until
// it handshakes it has no connection of its own, and neither what it does
// nor its exit may reach the parent's connection, threads or answers.
//
// The simulator lives in the parent; the child never touches it, its
// handshake is served by the parent's simulator threads over the socket. The
// child reports through its exit status.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "hexlume.h"
#include "hostsim/host.h"
#include "support/callback_log.h"
#include "support/pipe_test_env.h"

namespace {
std::atomic<bool> inForkChild{false};
}  // namespace

// The child leaves behind, by design, what the parent's threads held (the
// library's and the simulator's): the leak checker would count it at the
// child's exit.
extern "C" int __lsan_is_turned_off() {
    return inForkChild.load() ? 1 : 0;
}

namespace sdk::test {
namespace {

using Clock = std::chrono::steady_clock;

enum class ChildAction { Nothing, CallsWithoutHandshake, Handshakes };
enum class ChildEnd { Exit, QuickExit };  // exit() runs static destructors, _exit() does not

struct ForkCase {
    const char* name;
    ChildAction action;
    ChildEnd end;
};

void PrintTo(const ForkCase& forkCase, std::ostream* out) {
    *out << forkCase.name;
}

const ForkCase kCases[] = {
    {"ChildDoesNothingAndExits", ChildAction::Nothing, ChildEnd::Exit},
    {"ChildDoesNothingAndQuickExits", ChildAction::Nothing, ChildEnd::QuickExit},
    {"ChildCallsWithoutHandshake", ChildAction::CallsWithoutHandshake, ChildEnd::QuickExit},
    {"ChildHandshakes", ChildAction::Handshakes, ChildEnd::QuickExit},
    {"ChildHandshakesAndExits", ChildAction::Handshakes, ChildEnd::Exit},
};

// What the parent learnt before the fork; the child has its copy.
struct Known {
    int32_t deviceCount = 0;
    int32_t ledA = 0;
    int32_t ledB = 0;
};

// Every export but the handshake (and the last error itself), each true when
// it returned its failure result. In a child that has not handshaken they
// must all fail with ErrNoHandshake.
struct ChildCall {
    const char* name;
    bool (*failed)();
};

const HexlumeLedColor kOneColor[] = {{1, 10, 20, 30}};

const ChildCall kChildCalls[] = {
    {"HexlumeGetDeviceCount", [] { return HexlumeGetDeviceCount() == -1; }},
    {"HexlumeGetDeviceInfo", [] { return HexlumeGetDeviceInfo(0) == nullptr; }},
    {"HexlumeGetLedPositions", [] { return HexlumeGetLedPositions() == nullptr; }},
    {"HexlumeGetLedPositionsByDeviceIndex",
     [] { return HexlumeGetLedPositionsByDeviceIndex(0) == nullptr; }},
    {"HexlumeGetLedIdForKeyName", [] { return HexlumeGetLedIdForKeyName('A') == 0; }},
    {"HexlumeGetBoolPropertyValue",
     [] {
         bool value = false;
         return !HexlumeGetBoolPropertyValue(0, 0x1001, &value);
     }},
    {"HexlumeGetInt32PropertyValue",
     [] {
         int32_t value = 0;
         return !HexlumeGetInt32PropertyValue(0, 0x2001, &value);
     }},
    {"HexlumeSetLedsColors", [] { return !HexlumeSetLedsColors(1, kOneColor); }},
    {"HexlumeSetLedsColorsAsync",
     [] { return !HexlumeSetLedsColorsAsync(1, kOneColor, nullptr, nullptr); }},
    {"HexlumeGetLedsColors",
     [] {
         HexlumeLedColor colors[] = {{1, 0, 0, 0}};
         return !HexlumeGetLedsColors(1, colors);
     }},
    {"HexlumeGetLedsColorsByDeviceIndex",
     [] {
         HexlumeLedColor colors[] = {{1, 0, 0, 0}};
         return !HexlumeGetLedsColorsByDeviceIndex(0, 1, colors);
     }},
    {"HexlumeSetLedsColorsBufferByDeviceIndex",
     [] { return !HexlumeSetLedsColorsBufferByDeviceIndex(0, 1, kOneColor); }},
    {"HexlumeSetLedsColorsFlushBuffer", [] { return !HexlumeSetLedsColorsFlushBuffer(); }},
    {"HexlumeSetLedsColorsFlushBufferAsync",
     [] { return !HexlumeSetLedsColorsFlushBufferAsync(nullptr, nullptr); }},
    {"HexlumeRequestControl", [] { return !HexlumeRequestControl(AccessModeControl); }},
    {"HexlumeReleaseControl", [] { return !HexlumeReleaseControl(AccessModeControl); }},
    {"HexlumeSetLayerPriority", [] { return !HexlumeSetLayerPriority(10); }},
    {"HexlumeRegisterKeypressCallback",
     [] { return !HexlumeRegisterKeypressCallback([](void*, int32_t, bool) {}, nullptr); }},
    {"HexlumeSubscribeForEvents",
     [] { return !HexlumeSubscribeForEvents([](void*, const HexlumeEvent*) {}, nullptr); }},
    {"HexlumeUnsubscribeFromEvents", [] { return !HexlumeUnsubscribeFromEvents(); }},
};
constexpr int kChildCallCount = static_cast<int>(sizeof kChildCalls / sizeof kChildCalls[0]);

// The child's exit codes besides 0.
constexpr int kFirstCallCode = 10;  // + index into kChildCalls
constexpr int kHandshakeFailed = 60;
constexpr int kWrongDeviceCount = 61;
constexpr int kWrongLedId = 62;
constexpr int kCallFailed = 63;
constexpr int kChildRepeats = 50;

std::string describeChildCode(int code) {
    if (code >= kFirstCallCode && code < kFirstCallCode + kChildCallCount) {
        return std::string(kChildCalls[code - kFirstCallCode].name) +
               " did not fail with ErrNoHandshake before the child's handshake";
    }
    switch (code) {
        case 0:
            return "every check passed";
        case kHandshakeFailed:
            return "the child's handshake failed";
        case kWrongDeviceCount:
            return "the child got a wrong device count";
        case kWrongLedId:
            return "the child got a wrong LED id for 'B'";
        case kCallFailed:
            return "a call of the child's ended with an error";
        default:
            return "not a code of the child's checks (a sanitizer report ends with 1)";
    }
}

// Runs in the child: no gtest, no simulator, only the exports.
int childChecks(ChildAction action, const Known& known) {
    if (action == ChildAction::CallsWithoutHandshake) {
        for (int i = 0; i < kChildCallCount; ++i) {
            if (!kChildCalls[i].failed() || HexlumeGetLastError() != ErrNoHandshake) {
                return kFirstCallCode + i;
            }
        }
    } else if (action == ChildAction::Handshakes) {
        const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
        if (HexlumeGetLastError() != ErrSuccess || details.serverVersion == nullptr) {
            return kHandshakeFailed;
        }
        // 'B' where the parent asks for 'A': crossed answers show on both sides.
        for (int i = 0; i < kChildRepeats; ++i) {
            if (HexlumeGetDeviceCount() != known.deviceCount) {
                return kWrongDeviceCount;
            }
            if (HexlumeGetLastError() != ErrSuccess) {
                return kCallFailed;
            }
            if (HexlumeGetLedIdForKeyName('B') != known.ledB) {
                return kWrongLedId;
            }
            if (HexlumeGetLastError() != ErrSuccess) {
                return kCallFailed;
            }
        }
    }
    return 0;
}

[[noreturn]] void runChild(const ForkCase& forkCase, const Known& known) {
    const int code = childChecks(forkCase.action, known);
    if (forkCase.end == ChildEnd::Exit) {
        std::exit(code);
    }
    ::_exit(code);
}

struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool result = false;

    static void record(void* context, bool result, HexlumeError) {
        auto* done = static_cast<Completion*>(context);
        // Under the lock: once the waiter sees the call it may destroy this.
        std::lock_guard<std::mutex> lock(done->mutex);
        ++done->calls;
        done->result = result;
        done->changed.notify_all();
    }
    bool waitForOne() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls > 0; });
    }
};

void onKey(void* context, int32_t vendorKey, bool) {
    static_cast<CallbackLog*>(context)->add("key " + std::to_string(vendorKey));
}

void onEvent(void* context, const HexlumeEvent* event) {
    if (event->id == EventKeyPress) {
        static_cast<CallbackLog*>(context)->add("event " +
                                                std::to_string(event->payload.keyEvent->vendorKey));
    }
}

class Fork : public ::testing::TestWithParam<ForkCase> {
  protected:
    // Every library thread runs before the fork: the notification threads
    // and both asynchronous workers.
    void SetUp() override {
        ASSERT_TRUE(host.start()) << host.lastError();
        HexlumePerformProtocolHandshake();
        ASSERT_EQ(HexlumeGetLastError(), ErrSuccess);
        ASSERT_TRUE(HexlumeRegisterKeypressCallback(onKey, &log));
        ASSERT_TRUE(HexlumeSubscribeForEvents(onEvent, &log));
        ASSERT_TRUE(HexlumeSetLedsColorsAsync(1, kOneColor, Completion::record, &colors));
        ASSERT_TRUE(HexlumeSetLedsColorsFlushBufferAsync(Completion::record, &flush));
        ASSERT_TRUE(colors.waitForOne());
        ASSERT_TRUE(flush.waitForOne());

        const hostsim::DeviceModel model = host.model();
        known.deviceCount = static_cast<int32_t>(model.devices.size());
        known.ledA = model.devices.at(0).findKey("A")->ledId;
        known.ledB = model.devices.at(0).findKey("B")->ledId;
        ASSERT_EQ(HexlumeGetDeviceCount(), known.deviceCount);
        ASSERT_EQ(HexlumeGetLedIdForKeyName('A'), known.ledA);
    }

    // One round of the parent's own calls; "" when both answers were its own.
    std::string parentCalls() {
        const int32_t count = HexlumeGetDeviceCount();
        const int countError = HexlumeGetLastError();
        const int32_t led = HexlumeGetLedIdForKeyName('A');
        const int ledError = HexlumeGetLastError();
        if (count == known.deviceCount && countError == ErrSuccess && led == known.ledA &&
            ledError == ErrSuccess) {
            return {};
        }
        return "device count " + std::to_string(count) + " (error " + std::to_string(countError) +
               "), LED of 'A' " + std::to_string(led) + " (error " + std::to_string(ledError) + ")";
    }

    PipeTestEnv pipes;
    hostsim::Host host;
    CallbackLog log;
    Completion colors, flush, colorsAfter;
    Known known;
};

TEST_P(Fork, ParentKeepsItsConnectionAndTheChildEndsCleanly) {
    const ForkCase forkCase = GetParam();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        inForkChild = true;
        runChild(forkCase, known);
    }

    // The parent's calls while the child runs, then 200 more after it ended.
    constexpr int kCallsAfter = 200;
    const auto childLimit = Clock::now() + std::chrono::seconds(10);
    const auto loopLimit = Clock::now() + std::chrono::seconds(40);
    int status = 0;
    bool ended = false;
    bool childHung = false;
    int callsWhileRunning = 0, callsAfter = 0, wrong = 0;
    std::string firstWrong;
    while (!ended || callsAfter < kCallsAfter) {
        const std::string answer = parentCalls();
        if (!answer.empty() && wrong++ == 0) {
            firstWrong = answer;
        }
        if (ended) {
            ++callsAfter;
        } else {
            ++callsWhileRunning;
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!ended && Clock::now() > childLimit) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                ended = childHung = true;
            }
        }
        if (Clock::now() > loopLimit) {
            ADD_FAILURE() << "the parent's calls took longer than 40 s";
            break;
        }
    }

    EXPECT_FALSE(childHung) << "the child did not end within 10 s and was killed";
    if (!childHung) {
        const bool exited = WIFEXITED(status);
        const int signal = exited ? 0 : WTERMSIG(status);
        const int code = exited ? WEXITSTATUS(status) : -1;
        EXPECT_TRUE(exited) << "the child was ended by signal " << signal;
        if (exited) {
            EXPECT_EQ(code, 0) << describeChildCode(code);
        }
    }
    EXPECT_EQ(wrong, 0) << wrong << " of " << (callsWhileRunning + callsAfter)
                        << " rounds of the parent's calls got a wrong answer or an error ("
                        << callsWhileRunning << " while the child ran), the first: " << firstWrong;

    if (forkCase.action == ChildAction::Handshakes) {
        bool ownClient = false;
        for (const hostsim::RecordedClientId& id : host.log().clientIds()) {
            ownClient = ownClient || id.peerProcessId == static_cast<uint32_t>(child);
        }
        EXPECT_TRUE(ownClient) << "the child's handshake did not connect as a client of its own";
    }

    // The parent's notification channel and workers are still its own.
    const int32_t vendorKey = host.model().devices.at(0).findKey("C")->vendorKey;
    ASSERT_GE(host.sendKey("C", true), 1);
    std::vector<std::string> delivered = log.take(2);
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (std::vector<std::string>{"event " + std::to_string(vendorKey),
                                                   "key " + std::to_string(vendorKey)}));
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(1, kOneColor, Completion::record, &colorsAfter));
    ASSERT_TRUE(colorsAfter.waitForOne()) << "the parent's color worker no longer completes";
    EXPECT_TRUE(colorsAfter.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, Fork, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ForkCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sdk::test

#endif  // _WIN32
