// The public exports against a host that misbehaves byte for byte on the
// real transport: replies nobody asked for, reply reads that fail half-way,
// notification floods against slow and stuck callbacks, and frames announced
// far bigger than what arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hexlume.h"
#include "support/callback_log.h"
#include "support/hostile_host.h"
#include "support/pipe_test_env.h"
#include "support/process_memory.h"
#include "support/watchdog.h"

namespace sdk::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Selects which request the scripted misbehavior applies to, so the handshake and the key lookups
// keep their ordinary answers.
const char kDeviceCountMethod[] = "HexlumeGetDeviceCount";

// Fits every method's members, so a call that takes it shows a value no
// real answer has.
const char kStrayReply[] =
    "{\"errorCode\":0,\"result\":99,\"serverProtocolVersion\":99,\"serverVersion\":\"stray\"}";

// One export's return value and the last error it left.
struct Outcome {
    std::int32_t value;
    std::int32_t error;
};

// An export with its arguments already bound, plus the two values it may return. `call` is a plain
// function pointer, so the lambdas in the table cannot capture.
struct Query {
    const char* name;
    std::int32_t (*call)();
    std::int32_t answer;   // the host's answer to this very call
    std::int32_t failure;  // what the export returns when it fails
};

// A mixed-up reply is noticed just as far as the answers differ from one another and from the 99
// in kStrayReply; keep that so when adding an entry. Add at the end, because tests use entries 0
// and 1 by index.
const Query kQueries[] = {
    {"HexlumeGetDeviceCount()", [] { return HexlumeGetDeviceCount(); }, kHostileDeviceCount, -1},
    {"HexlumeGetLedIdForKeyName('A')", [] { return HexlumeGetLedIdForKeyName('A'); },
     kHostileLedIdOfA, 0},
    {"HexlumeGetLedIdForKeyName('q')", [] { return HexlumeGetLedIdForKeyName('q'); },
     hostileLedIdOf('q'), 0},
};
const Query& kDeviceCount = kQueries[0];

// Reads the last error directly after the call and on the same thread, before another export can
// replace it.
Outcome run(const Query& query) {
    const std::int32_t value = query.call();
    return {value, HexlumeGetLastError()};
}

::testing::AssertionResult ownAnswer(const Query& query, Outcome got) {
    if (got.value == query.answer && got.error == ErrSuccess) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << query.name << " gave " << got.value << " with error " << got.error
           << ", not its answer " << query.answer << " with 0";
}

// Its own answer, or its failure value with `failError`; never a value that
// belongs to another call.
::testing::AssertionResult ownAnswerOrFailure(const Query& query, Outcome got,
                                              std::int32_t failError = ErrHostUnreachable) {
    // Value and error must match as a pair. A device count of -1 with ErrHostUnreachable passes,
    // but -1 with ErrSuccess fails, and so does the right count with an error.
    if ((got.value == query.answer && got.error == ErrSuccess) ||
        (got.value == query.failure && got.error == failError)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << query.name << " gave " << got.value << " with error " << got.error
           << "; its own answer is " << query.answer << ", its failure " << query.failure
           << " with " << failError;
}

::testing::AssertionResult ownHandshakeOrFailure(const HexlumeProtocolDetails& details,
                                                 std::int32_t error) {
    // Building a std::string from a null pointer is undefined, so null gets a printable
    // substitute. The failure branch below tests the pointer itself, so that text cannot be
    // mistaken for null.
    const std::string version = details.serverVersion ? details.serverVersion : "(null)";
    // A handshake that swallowed kStrayReply would come back with version text "stray" and no
    // error. That fits neither pair, so it is reported.
    if ((error == ErrSuccess && details.serverProtocolVersion == kHostileProtocolVersion &&
         version == "hostile 1.0") ||
        (error == ErrHostUnreachable && details.serverProtocolVersion == 0 &&
         details.serverVersion == nullptr)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the handshake learnt version " << details.serverProtocolVersion << " \"" << version
           << "\" with error " << error;
}

double mib(std::int64_t bytes) {
    return static_cast<double>(bytes) / static_cast<double>(MiB);
}

// Writes just the key number, without the pressed state, so a notification for key 1 is logged as
// "key 1".
void logKey(void* context, std::int32_t vendorKey, bool) {
    static_cast<CallbackLog*>(context)->add("key " + std::to_string(vendorKey));
}

// Builds a key-press message around the given number; 7 yields "vendorKey":7. The parameter is 64
// bits wide because startFlood also uses this function as its generator, with a running count.
std::string keyNotification(std::uint64_t vendorKey) {
    return "{\"eventId\":2,\"deviceId\":\"kbd\",\"vendorKey\":" + std::to_string(vendorKey) +
           ",\"pressed\":true}";
}

// Unlike a host that each test starts for itself, this one is running before the test body begins,
// but no handshake has been made. Tests do that themselves, since some need to misbehave before or
// during it.
class HostileHostTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a host
    // that did not start.
    void SetUp() override { ASSERT_TRUE(host.start()); }

    // An ASSERT in a helper leaves just the helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void handshake() {
        const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
        ASSERT_EQ(HexlumeGetLastError(), ErrSuccess);
        ASSERT_EQ(details.serverProtocolVersion, kHostileProtocolVersion);
    }

    // Whatever went before, one handshake puts every call right again.
    void expectHandshakeMendsEverything() {
        const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
        // Fetched before the checks, so that it is certainly the handshake's own error.
        const std::int32_t error = HexlumeGetLastError();
        EXPECT_EQ(error, ErrSuccess) << "the mending handshake failed";
        EXPECT_EQ(details.serverProtocolVersion, kHostileProtocolVersion)
            << "the mending handshake took another call's answer";
        // A reply left in the pipe would shift each later answer by one call. The second round
        // lets the first query follow the last, so a shift that begins at the end of the first
        // round shows too.
        for (int round = 0; round < 2; ++round) {
            for (const Query& query : kQueries) {
                EXPECT_TRUE(ownAnswer(query, run(query))) << "after the mending handshake";
            }
        }
    }

    // Key presses reach `keys` through a registered callback.
    void registerAndSeeOneKey(int vendorKey) {
        // Waiting for one delivered key proves that the notification path works before a test
        // disturbs it. Callers use a new number after reconnecting, so an old notification cannot
        // pass for the new one.
        ASSERT_TRUE(HexlumeRegisterKeypressCallback(logKey, &keys));
        ASSERT_TRUE(host.notify(keyNotification(vendorKey)));
        ASSERT_EQ(keys.take(1), std::vector<std::string>{"key " + std::to_string(vendorKey)});
    }

    // Declared first and therefore destroyed last: the 60 s also cover shutting down the host and
    // the pipes, where a stuck thread would otherwise hang the run.
    Watchdog watchdog{60s, ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    CallbackLog keys;   // outlives the host: nothing can call into it afterwards
    PipeTestEnv pipes;  // before the host: it names the socket folder
    HostileHost host;
};

// --- Replies nobody asked for ------------------------------------------------

enum class Stray { BeforeFirstRequest, BetweenRequests, Duplicate };

// One moment at which an unrequested reply appears; the name becomes part of the test's name.
struct StrayCase {
    const char* name;
    Stray kind;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const StrayCase& c, std::ostream* out) {
    *out << c.name;
}

class StrayReplies : public HostileHostTest, public ::testing::WithParamInterface<StrayCase> {};

// Each case puts one surplus reply on the wire at a different moment. Afterwards each query may
// give its own answer or fail cleanly, but must not return the surplus one, and a new handshake
// must restore normal service.
TEST_P(StrayReplies, NoCallReturnsAnotherCallsAnswer) {
    std::int32_t failError = ErrHostUnreachable;
    switch (GetParam().kind) {
        case Stray::BeforeFirstRequest: {
            // Has to be arranged before the handshake, because the handshake is what makes the
            // library connect.
            host.strayReplyOnConnect(kStrayReply);
            const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
            const std::int32_t error = HexlumeGetLastError();
            EXPECT_TRUE(ownHandshakeOrFailure(details, error));
            // The library may accept or refuse the handshake here. After a refusal, later calls
            // report that no handshake was made instead of an unreachable host.
            if (error != ErrSuccess) {
                failError = ErrNoHandshake;  // no handshake has succeeded yet
            }
            break;
        }
        case Stray::BetweenRequests:
            ASSERT_NO_FATAL_FAILURE(handshake());
            // One ordinary exchange first, so the stray reply falls between two requests on a
            // connection that is known to work.
            EXPECT_TRUE(ownAnswer(kDeviceCount, run(kDeviceCount)));
            ASSERT_TRUE(host.pushReply(kStrayReply));
            break;
        case Stray::Duplicate:
            ASSERT_NO_FATAL_FAILURE(handshake());
            // The second copy is hard to see at first: the loop below starts with the same query,
            // for which the stale count looks right. That would leave the fresh count in the pipe,
            // and the key lookup after it would receive it.
            host.script(kDeviceCountMethod, ReplyStep::AnswerTwice);
            EXPECT_TRUE(ownAnswerOrFailure(kDeviceCount, run(kDeviceCount)));
            // Lets the scripted step finish before the loop starts, so the surplus copy is there
            // to be picked up.
            ASSERT_TRUE(host.waitForScript(5000));
            break;
    }
    for (const Query& query : kQueries) {
        EXPECT_TRUE(ownAnswerOrFailure(query, run(query), failError));
    }
    expectHandshakeMendsEverything();
}

// GoogleTest appends the case name to the test name, so names must be unique and consist of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    HostileHost, StrayReplies,
    ::testing::Values(StrayCase{"BeforeFirstRequest", Stray::BeforeFirstRequest},
                      StrayCase{"BetweenRequests", Stray::BetweenRequests},
                      StrayCase{"Duplicate", Stray::Duplicate}),
    [](const ::testing::TestParamInfo<StrayCase>& info) { return std::string(info.param.name); });

// --- Reply reads that fail after the request went out -------------------------

struct FailedReadCase {
    // Names the way in which the reply goes wrong; `step` is what the host does with the next
    // device count request.
    const char* name;
    ReplyStep step;
};

void PrintTo(const FailedReadCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedReplyReads : public HostileHostTest,
                         public ::testing::WithParamInterface<FailedReadCase> {};

// The request has gone out in each case, so a reply may still turn up after the call has failed.
// The library therefore has to drop the connection, as it could not tell that reply from the next
// call's.
TEST_P(FailedReplyReads, EndTheExchangePipesAndNoLaterCallGetsAnEarlierReply) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    host.script(kDeviceCountMethod, GetParam().step);
    const Outcome failed = run(kDeviceCount);
    EXPECT_EQ(failed.value, -1);
    EXPECT_EQ(failed.error, ErrHostUnreachable);

    // Whatever the host writes later on those pipes belongs to the failed call.
    EXPECT_TRUE(ownAnswerOrFailure(kQueries[1], run(kQueries[1])));
    // Session 0 is the connection made by the first handshake. Its end must be visible to the
    // host, not just remembered inside the library.
    EXPECT_TRUE(host.waitForSessionEnd(0, 3000))
        << "3 s after the failed read the library still holds that connection's request pipe";
    // Steps that write late have to be over before the mending handshake, which is then tested
    // with the stale bytes already sent.
    ASSERT_TRUE(host.waitForScript(3000));
    expectHandshakeMendsEverything();
    // One session for the first handshake and one for the mending one. A third would mean that the
    // failed calls had connected on their own.
    EXPECT_EQ(host.sessionCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    HostileHost, FailedReplyReads,
    ::testing::Values(FailedReadCase{"LengthAbove64MiB", ReplyStep::HugeLength},
                      FailedReadCase{"FrameCutShortRestLate", ReplyStep::CutShort},
                      FailedReadCase{"ReplyPastTheTimeOut", ReplyStep::Late},
                      FailedReadCase{"ReplyPipeClosed", ReplyStep::CloseReplies}),
    [](const ::testing::TestParamInfo<FailedReadCase>& info) {
        return std::string(info.param.name);
    });

// --- Notification floods -------------------------------------------------------

// The key-press callback under a flood: until released, slow (1 ms a call)
// or stuck in its first call; afterwards it returns at once. The host numbers
// its notifications 0, 1, 2... as vendor keys, so order and gaps show.
class FloodCallback {
  public:
    explicit FloodCallback(bool stuck) : stuck(stuck) {}

    // Turns the C callback back into a member call; the context is the object given at
    // registration.
    static void onKey(void* context, std::int32_t vendorKey, bool) {
        static_cast<FloodCallback*>(context)->take(vendorKey);
    }

    // Wakes a call that is stuck and ends the slowness of later ones. Calling it again changes
    // nothing, which matters because the test and TearDown both do so.
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Counts calls that have begun, not those that have returned: a stuck first call already
    // counts as one.
    bool waitForCount(std::uint64_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return delivered >= count; });
    }
    std::uint64_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return delivered;
    }
    std::uint64_t misplaced() {
        std::lock_guard<std::mutex> lock(mutex);
        return outOfOrder;
    }

  private:
    // The number expected next equals the count so far. After 0, 1, 3 the third call finds a count
    // of 2 and is out of order; since the count never catches up, the 4 that follows is counted as
    // misplaced too.
    void take(std::int32_t vendorKey) {
        std::unique_lock<std::mutex> lock(mutex);
        if (static_cast<std::uint64_t>(vendorKey) != delivered) {
            ++outOfOrder;
        }
        ++delivered;
        // Signals before any blocking, so waitForCount sees this call even while it is stuck.
        changed.notify_all();
        if (stuck) {
            // Waiting gives up the mutex, so count() and release() still work while the callback
            // is stuck. Once released, the predicate is true at once and later calls pass straight
            // through.
            changed.wait(lock, [this] { return released; });
        } else if (!released) {
            // Unlocked first, so readers of the counters are not held up by the sleep. At 1 ms or
            // more a call, at most about 2500 notifications get through in the 2.5 s of the flood.
            lock.unlock();
            std::this_thread::sleep_for(1ms);
        }
    }

    const bool stuck;
    // Guards `released`, `delivered` and `outOfOrder`, which the library's calling thread and the
    // test both use.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::uint64_t delivered = 0;
    std::uint64_t outOfOrder = 0;
};

// A run of a few seconds; the caps keep an unbounded queue from taking the
// machine's memory before the check can fail.
constexpr auto kFloodTime = 2500ms;
// The limit that decides the test. The safety cap below is four times as high, so a run stopped by
// that cap has already exceeded this.
constexpr std::int64_t kFloodGrowthLimit = 16 * MiB;
constexpr std::int64_t kFloodSafetyCap = 64 * MiB;
// Reached within 2.5 s at an average of 160,000 notifications a second. The highest number stays
// far inside the 32-bit vendor key that carries it.
constexpr std::uint64_t kFloodMostNotifications = 400000;

// The library may call a key-press callback until the process ends, so its
// context is never freed; a static pointer keeps it reachable for leak checks.
FloodCallback& keptForever(bool stuck) {
    // The vector holds pointers, so the callbacks keep their addresses when it grows and the
    // returned references stay valid.
    static auto* kept = new std::vector<std::unique_ptr<FloodCallback>>();
    kept->push_back(std::make_unique<FloodCallback>(stuck));
    return *kept->back();
}

struct FloodCase {
    const char* name;
    bool stuck;
};

void PrintTo(const FloodCase& c, std::ostream* out) {
    *out << c.name;
}

class NotificationFlood : public HostileHostTest, public ::testing::WithParamInterface<FloodCase> {
  protected:
    // A new object for each test, so its count starts at 0 just as the host's numbering does.
    FloodCallback& callback = keptForever(GetParam().stuck);

    // Runs even when an ASSERT has left the test early, and before the host is destroyed. A
    // callback that stayed stuck would still block whoever called it during the shutdown.
    void TearDown() override { callback.release(); }
};

// Floods the callback pipe while ordinary calls go on, then releases the callback and lets the
// backlog drain. Memory must stay low without notifications being lost, so the host's writes have
// to be held back when the callback cannot keep up.
TEST_P(NotificationFlood, MemoryStaysBoundedNothingIsDroppedAndCallsGoOn) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    ASSERT_TRUE(HexlumeRegisterKeypressCallback(&FloodCallback::onKey, &callback));
    const auto start = Clock::now();
    // When a cap cut the run short tells how fast the memory went.
    std::atomic<std::int64_t> cutAfterMs{-1};
    // Called by the memory watch and by the loop below, possibly more than once. The exchange
    // succeeds just while the value is still -1: after a cut at 800 ms, another at 820 ms leaves
    // 800 in place.
    const auto cut = [&] {
        host.stopFlood();
        std::int64_t notYet = -1;
        cutAfterMs.compare_exchange_strong(
            notYet,
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };
    // Declared after `cut` and what it captures, so it is destroyed before them. It is also
    // created before the flood, so the growth is measured from a quiet state.
    MemoryWatch memory(kFloodSafetyCap, cut);
    // Numbering starts at 0 because FloodCallback compares each key with its own count.
    host.startFlood(keyNotification, 0);

    int calls = 0;
    int wrong = 0;
    std::string firstWrong;
    Clock::duration slowest{};
    while (Clock::now() - start < kFloodTime) {
        // Both kinds of query take turns, so an answer delivered to the wrong call shows as a
        // wrong value.
        for (const Query& query : {kQueries[0], kQueries[1]}) {
            const auto before = Clock::now();
            const ::testing::AssertionResult right = ownAnswer(query, run(query));
            slowest = std::max(slowest, Clock::now() - before);
            ++calls;
            // The increment is reached for wrong answers alone, and the message is kept for the
            // first of them.
            if (!right && wrong++ == 0) {
                firstWrong = right.message();
            }
        }
        if (host.floodWritten() >= kFloodMostNotifications) {
            cut();
        }
        std::this_thread::sleep_for(20ms);
    }
    host.stopFlood();
    // Growth and backlog are both read before the release: once the callback is fast, the backlog
    // drains and the difference means nothing.
    const std::int64_t growth = memory.peakGrowth();
    const std::uint64_t heldBack = host.floodWritten() - callback.count();
    callback.release();

    // Joined after the release, because until then the host may be blocked in a write that nobody
    // is reading.
    EXPECT_TRUE(host.joinFlood(10000))
        << "10 s after the callback was released the host's write is still held up";
    // Final just now that the writer has finished; the earlier reading could still have been
    // growing.
    const std::uint64_t written = host.floodWritten();
    EXPECT_GT(written, 0u);
    EXPECT_TRUE(callback.waitForCount(written, 10000ms))
        << callback.count() << " of " << written << " notifications delivered";
    // The wait above is content with at least this many. Equality also catches duplicates: 501
    // delivered for 500 written passes the wait and fails here.
    EXPECT_EQ(callback.count(), written);
    EXPECT_EQ(callback.misplaced(), 0u);

    const auto slowestMs = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
    EXPECT_EQ(wrong, 0) << wrong << " of " << calls
                        << " calls during the flood; first: " << firstWrong;
    // Ordinary calls must not queue behind the flood, so a slow one fails even when its answer is
    // right.
    EXPECT_LT(slowestMs, 1000) << "a call during the flood took " << slowestMs << " ms";

    std::cout << "flood: " << written << " notifications written, " << heldBack
              << " not yet delivered when released, " << calls << " calls (slowest " << slowestMs
              << " ms), memory growth "
              << (memory.known() ? std::to_string(mib(growth)) + " MiB" : "not measurable here");
    if (cutAfterMs >= 0) {
        std::cout << ", cut short by a cap after " << cutAfterMs << " ms";
    }
    std::cout << std::endl;
    // Where memory cannot be measured, the delivery, order and response time checks still count.
    if (memory.known()) {
        EXPECT_LT(growth, kFloodGrowthLimit) << "grew " << mib(growth) << " MiB";
    }
}

INSTANTIATE_TEST_SUITE_P(HostileHost, NotificationFlood,
                         ::testing::Values(FloodCase{"SlowCallback", false},
                                           FloodCase{"StuckCallback", true}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Frames announced far bigger than what arrives ----------------------------

class HostileHostBigFrames : public HostileHostTest {};

// What may stay allocated for a frame of which kBigFrameSent bytes arrived.
constexpr std::int64_t kBigFrameAllowance = 2 * static_cast<std::int64_t>(kBigFrameSent) + 4 * MiB;

TEST_F(HostileHostBigFrames, AnnouncedReplyIsNotAllocatedBeforeItArrives) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    host.script(kDeviceCountMethod, ReplyStep::BigFrame);
    MemoryWatch memory;
    // The call blocks until its reply is complete or the pipe closes, so it needs a thread of its
    // own. Without the explicit launch policy it might be put off until get().
    auto call = std::async(std::launch::async, [] { return run(kDeviceCount); });
    ASSERT_TRUE(host.waitForScript(5000));
    std::this_thread::sleep_for(1s);  // the silence after what arrived
    // Read while the call is still waiting for the rest: 1 s of silence is well within the 5 s a
    // transfer may take, so whatever was allocated for the frame is still in use.
    const std::int64_t growth = memory.peakGrowth();
    // Ends the wait early, so the call has to fail because of the closed pipe and the test need
    // not sit out the time-out.
    host.closeReplies();
    ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
    const Outcome outcome = call.get();
    EXPECT_EQ(outcome.value, -1);
    EXPECT_EQ(outcome.error, ErrHostUnreachable);
    if (memory.known()) {
        // The allowance is twice what arrived plus 4 MiB: had 1 MiB arrived, 6 MiB would be the
        // bound. It depends on the bytes sent, never on the size announced.
        EXPECT_LT(growth, kBigFrameAllowance)
            << "grew " << mib(growth) << " MiB on a frame announced at " << mib(kBigFrameAnnounced)
            << " MiB of which " << mib(kBigFrameSent) << " arrived";
    }
}

TEST_F(HostileHostBigFrames, AnnouncedNotificationIsNotAllocatedBeforeItArrives) {
    // Memory is all this test checks, so without a figure it would prove nothing. The reply test
    // above still has an outcome to check and therefore runs anyway.
    if (residentBytes() < 0) {
        GTEST_SKIP() << "no meaningful memory figure in this build";
    }
    ASSERT_NO_FATAL_FAILURE(handshake());
    // Brings the notification path into use first, so what it allocates on its first message is
    // not charged to the big frame.
    ASSERT_NO_FATAL_FAILURE(registerAndSeeOneKey(1));
    MemoryWatch memory;
    ASSERT_TRUE(host.announceFrame(HostPipe::Callback, kBigFrameAnnounced, kBigFrameSent));
    std::this_thread::sleep_for(1s);
    const std::int64_t growth = memory.peakGrowth();
    EXPECT_LT(growth, kBigFrameAllowance)
        << "grew " << mib(growth) << " MiB on a notification announced at "
        << mib(kBigFrameAnnounced) << " MiB of which " << mib(kBigFrameSent) << " arrived";
}

// A notification has no caller waiting for it, so the stall can be noticed just through ordinary
// calls. They must begin to fail, which tells the user that a new handshake is needed.
TEST_F(HostileHostBigFrames, NotificationFrameThatStallsEndsTheConnection) {
    ASSERT_NO_FATAL_FAILURE(handshake());
    ASSERT_NO_FATAL_FAILURE(registerAndSeeOneKey(1));
    ASSERT_TRUE(host.announceFrame(HostPipe::Callback, kBigFrameAnnounced, kBigFrameSent));

    // The rest never comes, so no notification can come either: within the
    // 5 s a transfer may take, plus a margin, calls must say so.
    const auto start = Clock::now();
    bool gaveUp = false;
    // Polls for at most 10 s, which is the 5 s transfer limit and as much again for slow machines.
    while (!gaveUp && Clock::now() - start < 10s) {
        const Outcome outcome = run(kDeviceCount);
        gaveUp = outcome.error == ErrHostUnreachable;
        if (!gaveUp) {
            // Until the connection is given up, calls must still be answered correctly; any error
            // other than ErrHostUnreachable ends the test here.
            ASSERT_TRUE(ownAnswer(kDeviceCount, outcome));
            std::this_thread::sleep_for(100ms);
        }
    }
    ASSERT_TRUE(gaveUp) << "10 s after a notification frame stalled mid-way every call still "
                           "succeeds, though no notification can arrive any more";
    expectHandshakeMendsEverything();
    // Registers again on the new connection and expects key 2, so the key 1 from before the stall
    // cannot satisfy the check.
    ASSERT_NO_FATAL_FAILURE(registerAndSeeOneKey(2));
}

}  // namespace
}  // namespace sdk::test
