// Many application threads calling every kind of export at once while the
// host restarts, breaks the newest client's request and reply pipes (its
// notification pipe goes on delivering, so key-press callbacks reconnect
// from the broken connection's own thread) and floods the library with key
// presses: nothing may hang or crash, every accepted asynchronous call
// completes exactly once, and the heap grows by what the result store keeps
// (by design, until unload) and by nothing else.
//
//   hexlume_stress [--threads=N] [--calls=N] [--restarts=N] [--breaks=N] [gtest options]
// The suite runs it scaled down; docs/reliability.md records full-size runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/library.h"
#include "hexlume.h"
#include "hostsim/host.h"
#include "support/heap/heap_hooks.h"
#include "support/hostsim_clients.h"
#include "support/pipe_test_env.h"

namespace sdk::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Scale {
    int threads = 16;
    int calls = 10000;
    int restarts = 5;
    int breaks = 20;
};
Scale scale;

// One asynchronous call, preallocated so that the heap baseline holds it.
struct AsyncSlot {
    std::atomic<int> completions{0};
    std::atomic<bool> accepted{false};
    std::atomic<bool> result{false};
    std::atomic<int> error{0};
};

std::atomic<long long> completionsSeen{0};
std::atomic<long long> keyPresses{0};
std::atomic<long long> events{0};

// While the run goes on, callbacks call exports too, as applications do:
// from the worker threads and from the notification thread, whose own
// connection a handshake there may replace.
std::atomic<bool> chaining{false};
std::unique_ptr<AsyncSlot[]> chainedSlots;
long long chainedCapacity = 0;
std::atomic<long long> chainedUsed{0};
std::atomic<long long> chainedAccepted{0};
std::atomic<long long> chainedRefused{0};
std::atomic<long long> chainedSync{0};
std::atomic<long long> chainedRegistrations{0};
std::atomic<long long> chainedHandshakes{0};  // successful ones, which keep a text
// Set once the host broke the pipes: the next key-press callback reconnects.
std::atomic<bool> reconnectArmed{false};
std::atomic<long long> callbackReconnects{0};

void onCompletion(void* context, bool result, HexlumeError error);

// Completions of either worker queue work on both, so that each worker's
// callbacks feed the other's queue as well as their own.
void chainFromCompletion(long long n) {
    if (n % 64 == 0 || n % 64 == 32) {
        const long long index = chainedUsed.fetch_add(1);
        if (index < chainedCapacity) {
            AsyncSlot& slot = chainedSlots[index];
            const HexlumeLedColor color[] = {{static_cast<int32_t>(1 + n % 104), 9, 9, 9}};
            slot.accepted = true;
            const bool queued = n % 64 == 0
                                    ? HexlumeSetLedsColorsAsync(1, color, onCompletion, &slot)
                                    : HexlumeSetLedsColorsBufferByDeviceIndex(0, 1, color) &&
                                          HexlumeSetLedsColorsFlushBufferAsync(onCompletion, &slot);
            if (!queued) {
                slot.accepted = false;
            }
            ++(slot.accepted ? chainedAccepted : chainedRefused);
        }
    } else if (n % 256 == 1) {
        HexlumeGetDeviceCount();
        ++chainedSync;
    }
}

void onCompletion(void* context, bool result, HexlumeError error) {
    auto* slot = static_cast<AsyncSlot*>(context);
    slot->result = result;
    slot->error = error;
    slot->completions.fetch_add(1);
    const long long n = completionsSeen.fetch_add(1);
    if (chaining) {
        chainFromCompletion(n);
    }
}

void onLateKey(void*, int32_t, bool) {
    keyPresses.fetch_add(1, std::memory_order_relaxed);
}

void onKey(void*, int32_t, bool) {
    const long long n = keyPresses.fetch_add(1, std::memory_order_relaxed);
    if (!chaining) {
        return;
    }
    if (reconnectArmed.exchange(false)) {
        // This callback's registration lapses with the connection it came
        // on: register again on the new one.
        if (HexlumePerformProtocolHandshake().serverVersion != nullptr) {
            ++chainedHandshakes;
        }
        if (HexlumeRegisterKeypressCallback(onKey, nullptr)) {
            ++chainedRegistrations;
        }
        ++callbackReconnects;
    } else if (n % 4096 == 0) {
        const HexlumeLedColor color[] = {{static_cast<int32_t>(1 + n % 104), 1, 2, 3}};
        HexlumeSetLedsColors(1, color);
        ++chainedSync;
    } else if (n % 4096 == 1) {
        // Registered from inside a delivery; it does not register in turn.
        if (HexlumeRegisterKeypressCallback(onLateKey, nullptr)) {
            ++chainedRegistrations;
        }
    } else if (n % 65536 == 2) {
        if (HexlumePerformProtocolHandshake().serverVersion != nullptr) {
            ++chainedHandshakes;
        }
    }
}

void onEvent(void*, const HexlumeEvent*) {
    events.fetch_add(1, std::memory_order_relaxed);
}

// Calls that hand out storage, which the result store keeps until unload.
enum Retaining { InfoDevice0, InfoDevice1, InfoDevice2, MousePositions, Handshake, kRetaining };

struct Worker {
    std::unique_ptr<AsyncSlot[]> slots;
    std::atomic<const char*> doing{"starting"};
    long long retained[kRetaining] = {};
    long long accepted = 0;
    long long rejected = 0;
    long long unreachable = 0;  // calls that found the host gone
    long long failedHandshakes = 0;
};

std::atomic<long long> progress{0};

bool hostUnreachable() {
    return HexlumeGetLastError() == ErrHostUnreachable;
}

// One thread's mix of calls; after a call that finds the host gone it
// handshakes, as an application would.
void runWorker(Worker& w, int seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    HexlumeLedColor colors[4];
    auto fillColors = [&](int count) {
        const int first = 1 + pick(100);
        for (int i = 0; i < count; ++i) {
            colors[i] = HexlumeLedColor{first + i, pick(256), pick(256), pick(256)};
        }
    };
    for (int call = 0; call < scale.calls; ++call) {
        const int choice = pick(1000);
        const int count = 1 + pick(4);
        bool unreachable = false;
        if (choice < 180) {
            w.doing = "HexlumeSetLedsColors";
            fillColors(count);
            unreachable = !HexlumeSetLedsColors(count, colors) && hostUnreachable();
        } else if (choice < 360) {
            w.doing = "HexlumeSetLedsColorsAsync";
            fillColors(count);
            AsyncSlot& slot = w.slots[call];
            slot.accepted = true;  // before the call: the callback may come first
            if (!HexlumeSetLedsColorsAsync(count, colors, onCompletion, &slot)) {
                slot.accepted = false;
            }
            ++(slot.accepted ? w.accepted : w.rejected);
        } else if (choice < 460) {
            w.doing = "HexlumeSetLedsColorsBufferByDeviceIndex";
            fillColors(count);
            unreachable =
                !HexlumeSetLedsColorsBufferByDeviceIndex(0, count, colors) && hostUnreachable();
        } else if (choice < 510) {
            w.doing = "HexlumeSetLedsColorsFlushBuffer";
            unreachable = !HexlumeSetLedsColorsFlushBuffer() && hostUnreachable();
        } else if (choice < 560) {
            w.doing = "HexlumeSetLedsColorsFlushBufferAsync";
            AsyncSlot& slot = w.slots[call];
            slot.accepted = true;
            if (!HexlumeSetLedsColorsFlushBufferAsync(onCompletion, &slot)) {
                slot.accepted = false;
            }
            ++(slot.accepted ? w.accepted : w.rejected);
        } else if (choice < 660) {
            w.doing = "HexlumeGetLedsColors";
            fillColors(count);
            unreachable = !HexlumeGetLedsColors(count, colors) && hostUnreachable();
        } else if (choice < 760) {
            w.doing = "HexlumeGetDeviceCount";
            unreachable = HexlumeGetDeviceCount() < 0 && hostUnreachable();
        } else if (choice < 810) {
            w.doing = "HexlumeGetLedIdForKeyName";
            unreachable = HexlumeGetLedIdForKeyName(static_cast<char>('A' + pick(26))) == 0 &&
                          hostUnreachable();
        } else if (choice < 850) {
            w.doing = "property queries";
            bool flag = false;
            int32_t number = 0;
            unreachable = (choice % 2 == 0 ? !HexlumeGetBoolPropertyValue(0, 0x1001, &flag)
                                           : !HexlumeGetInt32PropertyValue(0, 0x2001, &number)) &&
                          hostUnreachable();
        } else if (choice < 880) {
            w.doing = "HexlumeGetDeviceInfo";
            const int device = pick(3);
            if (HexlumeGetDeviceInfo(device) != nullptr) {
                ++w.retained[InfoDevice0 + device];
            }
            unreachable = hostUnreachable();
        } else if (choice < 885) {
            w.doing = "HexlumeGetLedPositionsByDeviceIndex";
            if (HexlumeGetLedPositionsByDeviceIndex(1) != nullptr) {
                ++w.retained[MousePositions];
            }
            unreachable = hostUnreachable();
        } else if (choice < 895) {
            w.doing = "HexlumeRegisterKeypressCallback";
            unreachable = !HexlumeRegisterKeypressCallback(onKey, nullptr) && hostUnreachable();
        } else if (choice < 905) {
            w.doing = "event subscription";
            unreachable = !(choice % 2 == 0 ? HexlumeSubscribeForEvents(onEvent, nullptr)
                                            : HexlumeUnsubscribeFromEvents()) &&
                          hostUnreachable();
        } else if (choice < 955) {
            w.doing = "control";
            const int which = choice % 3;
            unreachable = !(which == 0   ? HexlumeRequestControl(AccessModeControl)
                            : which == 1 ? HexlumeReleaseControl(AccessModeControl)
                                         : HexlumeSetLayerPriority(pick(256))) &&
                          hostUnreachable();
        }
        w.unreachable += unreachable ? 1 : 0;
        if (unreachable || choice >= 955) {
            w.doing = "HexlumePerformProtocolHandshake";
            if (HexlumePerformProtocolHandshake().serverVersion != nullptr) {
                ++w.retained[Handshake];
            } else {
                // The host is restarting: back off a little, as an
                // application would, instead of spinning through the calls.
                ++w.failedHandshakes;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        progress.fetch_add(1, std::memory_order_relaxed);
    }
    w.doing = "done";
}

// What one call of each retaining kind adds to the heap, measured alone.
struct Calibration {
    double bytesPerCall[kRetaining] = {};
};

template <typename Call>
double bytesPerCall(hostsim::Host& host, Call call) {
    constexpr int kCalls = 64;
    host.log().clear();
    const HeapCount before = liveHeap();
    for (int i = 0; i < kCalls; ++i) {
        call();
        host.log().clear();  // its array keeps its size: let it not grow
    }
    return static_cast<double>(liveHeap().bytes - before.bytes) / kCalls;
}

std::string procStatus(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return line.substr(std::strlen(key));
        }
    }
    return " ?";
}

class Stress : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(host.start()) << host.lastError(); }

    // A quiet, comparable state: a fresh host run and connection, the
    // buffer flushed, and one key-press callback (registering on a new
    // connection forgets those of older ones).
    void settle() {
        ASSERT_TRUE(host.restart()) << host.lastError();
        HexlumePerformProtocolHandshake();
        ASSERT_EQ(HexlumeGetLastError(), ErrSuccess);
        ASSERT_TRUE(HexlumeRegisterKeypressCallback(onKey, nullptr));
        HexlumeSetLedsColorsFlushBuffer();
        HexlumeUnsubscribeFromEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // workers idle
        host.log().clear();
    }

    PipeTestEnv pipes;
    hostsim::Host host;
};

TEST_F(Stress, ThreadsRestartsAndKeyFlood) {
    HexlumePerformProtocolHandshake();
    ASSERT_EQ(HexlumeGetLastError(), ErrSuccess);
    // Start both workers and the notification channel before the baseline.
    const HexlumeLedColor one[] = {{1, 1, 1, 1}};
    AsyncSlot warmColor, warmFlush;
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(1, one, onCompletion, &warmColor));
    ASSERT_TRUE(HexlumeSetLedsColorsFlushBufferAsync(onCompletion, &warmFlush));
    while (warmColor.completions == 0 || warmFlush.completions == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Calibration calibration;
    calibration.bytesPerCall[InfoDevice0] = bytesPerCall(host, [] { HexlumeGetDeviceInfo(0); });
    calibration.bytesPerCall[InfoDevice1] = bytesPerCall(host, [] { HexlumeGetDeviceInfo(1); });
    calibration.bytesPerCall[InfoDevice2] = bytesPerCall(host, [] { HexlumeGetDeviceInfo(2); });
    calibration.bytesPerCall[MousePositions] =
        bytesPerCall(host, [] { HexlumeGetLedPositionsByDeviceIndex(1); });
    calibration.bytesPerCall[Handshake] =
        bytesPerCall(host, [] { HexlumePerformProtocolHandshake(); });
    const std::size_t retainedBefore = library().results.retainedCount();

    const long long total = static_cast<long long>(scale.threads) * scale.calls;
    std::vector<Worker> workers(static_cast<std::size_t>(scale.threads));
    for (Worker& w : workers) {
        w.slots.reset(new AsyncSlot[static_cast<std::size_t>(scale.calls)]);
    }
    chainedCapacity = total / 32 + 64;
    chainedSlots.reset(new AsyncSlot[static_cast<std::size_t>(chainedCapacity)]);
    settle();
    const HeapCount baseline = liveHeap();
    chaining = true;

    std::atomic<bool> running{true};
    std::atomic<int> restartsDone{0};
    std::atomic<int> breaksDone{0};
    std::atomic<long long> keysSent{0};
    const auto start = Clock::now();

    // The host: restarts at even steps of the run, keys all the time.
    std::thread restarter([&] {
        for (int r = 1; r <= scale.restarts && running; ++r) {
            while (running && progress.load() < total * r / (scale.restarts + 1)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (running && host.restart(20)) {
                ++restartsDone;
            }
        }
    });
    // Only the newest client's request and reply pipes break, at even steps
    // of the run; a key follows at once, to arrive on the broken connection.
    std::thread breaker([&] {
        for (int b = 1; b <= scale.breaks && running; ++b) {
            while (running && progress.load() < total * b / (scale.breaks + 1)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // None is open while the host restarts or nobody has reconnected.
            while (running && !host.closeClientPipes(newestClient(host))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (running) {
                ++breaksDone;
                reconnectArmed = true;
                host.sendKey("B", true);
            }
        }
    });
    // The host lives in this process and logs every request: keep its log
    // short, or its growth would pass for the library's.
    std::thread logTrimmer([&] {
        while (running) {
            host.log().clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread keys([&] {
        bool pressed = true;
        while (running) {
            if (host.sendKey("A", pressed) > 0) {
                ++keysSent;
            }
            pressed = !pressed;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Nothing may stand still for longer than a silent host could cost.
    std::thread watchdog([&] {
        long long last = -1;
        auto lastChange = Clock::now();
        while (running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const long long now = progress.load();
            if (now != last) {
                last = now;
                lastChange = Clock::now();
            } else if (Clock::now() - lastChange > std::chrono::seconds(60)) {
                std::fprintf(stderr, "no progress for 60 s after %lld calls; threads are in:\n",
                             now);
                for (std::size_t i = 0; i < workers.size(); ++i) {
                    std::fprintf(stderr, "  %zu: %s\n", i, workers[i].doing.load());
                }
                std::abort();
            }
        }
    });

    std::vector<std::thread> threads;
    for (int t = 0; t < scale.threads; ++t) {
        threads.emplace_back(runWorker, std::ref(workers[static_cast<std::size_t>(t)]), t + 1);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const double callSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    long long accepted = 0, rejected = 0, unreachable = 0, failedHandshakes = 0;
    long long retained[kRetaining] = {};
    for (const Worker& w : workers) {
        accepted += w.accepted;
        rejected += w.rejected;
        unreachable += w.unreachable;
        failedHandshakes += w.failedHandshakes;
        for (int k = 0; k < kRetaining; ++k) {
            retained[k] += w.retained[k];
        }
    }
    // Completions still on their way (each worker cycle takes 10 ms plus one
    // exchange), including the calls that callbacks queued, until the count
    // has held still for a while.
    chaining = false;
    const long long warm = 2;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    auto settledSince = Clock::now();
    while (Clock::now() < deadline) {
        if (completionsSeen.load() < accepted + chainedAccepted.load() + warm) {
            settledSince = Clock::now();
        } else if (Clock::now() - settledSince > std::chrono::milliseconds(200)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    running = false;
    restarter.join();
    breaker.join();
    logTrimmer.join();
    keys.join();
    watchdog.join();

    long long missing = 0, repeated = 0, stray = 0, trueWithError = 0;
    auto tally = [&](const AsyncSlot& slot) {
        const int n = slot.completions.load();
        if (!slot.accepted) {
            stray += n;
        } else if (n == 0) {
            ++missing;
        } else if (n > 1) {
            ++repeated;
        } else if (slot.result && slot.error != ErrSuccess) {
            ++trueWithError;
        }
    };
    for (const Worker& w : workers) {
        for (int i = 0; i < scale.calls; ++i) {
            tally(w.slots[i]);
        }
    }
    for (long long i = 0; i < std::min(chainedUsed.load(), chainedCapacity); ++i) {
        tally(chainedSlots[i]);
    }
    EXPECT_EQ(missing, 0) << "accepted asynchronous calls never completed";
    EXPECT_EQ(repeated, 0) << "asynchronous calls completed more than once";
    EXPECT_EQ(stray, 0) << "refused asynchronous calls completed";
    EXPECT_EQ(trueWithError, 0) << "completions with result true and an error";
    EXPECT_EQ(restartsDone.load(), scale.restarts);
    EXPECT_EQ(breaksDone.load(), scale.breaks);
    EXPECT_GT(callbackReconnects.load(), 0) << "no key-press callback reconnected after a break";
    EXPECT_GT(keyPresses.load(), 0) << "no key press reached a callback";

    // The heap: what the result store took in, at the calibrated cost per
    // call, and a little slack for the stores' own arrays (a pointer per
    // entry, up to twice over while they grow) and the host's own state.
    settle();
    retained[Handshake] += chainedHandshakes.load() + 1;  // and settle's own
    const HeapCount end = liveHeap();
    double expectedGrowth = 0;
    for (int k = 0; k < kRetaining; ++k) {
        expectedGrowth += static_cast<double>(retained[k]) * calibration.bytesPerCall[k];
    }
    const long long entries =
        static_cast<long long>(library().results.retainedCount() - retainedBefore);
    const double slack = 256.0 * 1024 + 16.0 * static_cast<double>(entries);
    const double unaccounted = static_cast<double>(end.bytes - baseline.bytes) - expectedGrowth;
    EXPECT_LE(std::abs(unaccounted), slack)
        << "heap grew by " << (end.bytes - baseline.bytes) << " bytes, the result store explains "
        << expectedGrowth;

    std::printf(
        "stress: %d threads x %d calls, %d restarts, %d pipe breaks, %.1f s of calls\n"
        "  async: %lld accepted, %lld refused, %lld completions (%lld missing, %lld repeated)\n"
        "  from callbacks: %lld async calls accepted, %lld refused, %lld sync calls, %lld "
        "registrations, %lld handshakes (%lld reconnections after a break)\n"
        "  %lld calls found the host gone, %lld handshakes failed; keys sent %lld, key "
        "callbacks %lld, events %lld\n"
        "  heap: %lld -> %lld bytes (%lld -> %lld blocks); result store +%lld entries, "
        "expected +%.0f bytes, unaccounted %.0f bytes (slack %.0f)\n"
        "  RSS%s, peak%s\n",
        scale.threads, scale.calls, restartsDone.load(), breaksDone.load(), callSeconds, accepted,
        rejected, completionsSeen.load() - warm, missing, repeated, chainedAccepted.load(),
        chainedRefused.load(), chainedSync.load(), chainedRegistrations.load(),
        chainedHandshakes.load(), callbackReconnects.load(), unreachable, failedHandshakes,
        keysSent.load(), keyPresses.load(), events.load(), static_cast<long long>(baseline.bytes),
        static_cast<long long>(end.bytes), static_cast<long long>(baseline.blocks),
        static_cast<long long>(end.blocks), entries, expectedGrowth, unaccounted, slack,
        procStatus("VmRSS:").c_str(), procStatus("VmHWM:").c_str());
}

// --threads=, --calls=, --restarts= and --breaks= are ours; the rest goes to gtest.
void readScale(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        int value = 0;
        if (std::sscanf(argv[i], "--threads=%d", &value) == 1) {
            scale.threads = value;
        } else if (std::sscanf(argv[i], "--calls=%d", &value) == 1) {
            scale.calls = value;
        } else if (std::sscanf(argv[i], "--restarts=%d", &value) == 1) {
            scale.restarts = value;
        } else if (std::sscanf(argv[i], "--breaks=%d", &value) == 1) {
            scale.breaks = value;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

}  // namespace
}  // namespace sdk::test

int main(int argc, char** argv) {
    sdk::test::readScale(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
