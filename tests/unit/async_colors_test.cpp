// Queued color writes and flushes: merging within a worker period and the
// completion callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "hexlume.h"
#include "json/json.h"
#include "support/scripted_host.h"

namespace {

using sdk::test::isMethod;
using sdk::test::ScriptedHost;

// Collects callback results from the library's worker and lets the test thread wait for them.
// Entries are only ever added, so counts run over the whole test.
struct Completions {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;

    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        // True as soon as at least `count` calls are recorded, false after ten seconds; extra
        // calls do not make it fail, so tests compare the list as well.
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return calls.size() >= count; });
    }
};

// Passed as the callback's context pointer, so it must live until the callback has run.
struct Tagged {
    Completions* completions;
    const char* tag;
};

void recordCompletion(void* context, bool result, HexlumeError error) {
    auto* tagged = static_cast<Tagged*>(context);
    // A refused write gives "call false 9 last=9": the error passed in, then HexlumeGetLastError
    // as seen inside the callback, so both are checked.
    tagged->completions->add(std::string(tagged->tag) + (result ? " true " : " false ") +
                             std::to_string(error) +
                             " last=" + std::to_string(HexlumeGetLastError()));
}

// A completion callback that holds the worker until released. It runs with
// no library lock held, so the calls made meanwhile (buffering included,
// which tests the connection) go through and wait for the next cycle.
class Gate {
  public:
    ~Gate() { open(); }  // never leave the worker stuck, even when a test fails

    static void callback(void* context, bool, HexlumeError) {
        auto* gate = static_cast<Gate*>(context);
        std::unique_lock<std::mutex> lock(gate->mutex_);
        gate->entered_ = true;
        gate->changed_.notify_all();
        // wait releases the mutex, which lets waitEntered and open get it while the worker is held
        // here.
        gate->changed_.wait(lock, [gate] { return gate->open_; });
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        // There is no time limit, so use this only after the call carrying the callback was
        // accepted.
        changed_.wait(lock, [this] { return entered_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

std::shared_ptr<ScriptedHost> connectedHost() {
    // The test must keep the returned pointer: the installed factory holds the host only weakly.
    auto host = ScriptedHost::install(16);
    HexlumePerformProtocolHandshake();
    return host;
}

std::vector<std::string> requestsOf(ScriptedHost& host, const char* method) {
    std::vector<std::string> found;
    for (const std::string& request : host.callRequests()) {
        if (isMethod(request, method)) {
            found.push_back(request);
        }
    }
    return found;
}

std::string colorListOf(const std::string& request) {
    return sdk::Json::parse(request).get("params").get("ledsColors").asString();
}

TEST(AsyncColors, CallsWithinOnePeriodBecomeOneRequestWithTheLaterColor) {
    auto host = connectedHost();
    Gate gate;
    Completions completions;
    Tagged first{&completions, "first"}, second{&completions, "second"};
    const HexlumeLedColor warm[] = {{9, 9, 9, 9}};
    // The warm-up call parks the worker in its callback, so the three calls below pile up for the
    // next cycle.
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(1, warm, Gate::callback, &gate));
    gate.waitEntered();

    const HexlumeLedColor a[] = {{1, 10, 0, 0}, {2, 20, 0, 0}};
    const HexlumeLedColor b[] = {{2, 21, 0, 0}, {3, 30, 0, 0}};
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(2, a, recordCompletion, &first));
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    // Without a callback this call adds a color but no completion, which is why two completions
    // are awaited for three calls.
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(2, b, nullptr, nullptr));
    // b + 1 is the record for LED 3 alone, repeated with the same color.
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(1, b + 1, recordCompletion, &second));
    gate.open();
    ASSERT_TRUE(completions.waitFor(2));

    const auto sent = requestsOf(*host, "HexlumeSetLedsColors");
    ASSERT_EQ(sent.size(), 2u);
    const std::string merged = colorListOf(sent[1]);
    const std::vector<std::string> records = {"1,10,0,0", "2,21,0,0", "3,30,0,0"};
    // Three records of 8 characters and 2 separators make 26. With that length fixed, finding all
    // three leaves no room for the replaced 2,20,0,0, whatever the order.
    EXPECT_EQ(merged.size(), records[0].size() * 3 + 2) << merged;
    for (const std::string& record : records) {
        EXPECT_NE(merged.find(record), std::string::npos) << merged;
    }
    EXPECT_EQ(completions.calls,
              (std::vector<std::string>{"first true 0 last=0", "second true 0 last=0"}));
}

TEST(AsyncColors, AMissingHostReachesTheCallbackAsUnreachable) {
    auto host = connectedHost();
    // A broken connection returns before it reaches the host's answer, so no request is recorded
    // either.
    host->breakConnection();
    Completions completions;
    Tagged tagged{&completions, "call"};
    const HexlumeLedColor one[] = {{1, 2, 3, 4}};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(1, one, recordCompletion, &tagged));
    // Queueing succeeded, so the caller sees no error; the failure arrives only through the
    // callback.
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    ASSERT_TRUE(completions.waitFor(1));
    // waitFor would accept up to ten seconds; the failure has to arrive within two.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(completions.calls[0], "call false 1 last=1");
    EXPECT_TRUE(host->callRequests().empty());
}

TEST(AsyncColors, TheHostsRefusalReachesEveryCallback) {
    auto host = connectedHost();
    host->setResponder([](const std::string&) { return "{\"errorCode\":9,\"result\":false}"; });
    Completions completions;
    Tagged tagged{&completions, "call"};
    const HexlumeLedColor one[] = {{1, 2, 3, 4}};
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(1, one, recordCompletion, &tagged));
    ASSERT_TRUE(completions.waitFor(1));
    EXPECT_EQ(completions.calls[0], "call false 9 last=9");
}

TEST(AsyncColors, RefusedArgumentsQueueNothing) {
    auto host = connectedHost();
    const HexlumeLedColor bad[] = {{1, 256, 0, 0}};
    // One call may not name LED 1 twice, though separate calls may repeat an LED, as LED 2 does in
    // the merging test.
    const HexlumeLedColor twice[] = {{1, 0, 0, 0}, {1, 1, 1, 1}};
    EXPECT_FALSE(HexlumeSetLedsColorsAsync(0, bad, nullptr, nullptr));
    EXPECT_EQ(HexlumeGetLastError(), ErrInvalidArgument);
    EXPECT_FALSE(HexlumeSetLedsColorsAsync(1, bad, nullptr, nullptr));
    EXPECT_FALSE(HexlumeSetLedsColorsAsync(2, twice, nullptr, nullptr));
    // Gives the worker time to send something queued by mistake; without the pause the check could
    // pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(host->callRequests().empty());
}

TEST(AsyncColors, FlushesWithinOnePeriodAreMergedSoNoColorIsLost) {
    auto host = connectedHost();
    Gate gate;
    Completions completions;
    Tagged first{&completions, "first"}, second{&completions, "second"};
    ASSERT_TRUE(HexlumeSetLedsColorsFlushBufferAsync(Gate::callback, &gate));
    gate.waitEntered();

    const HexlumeLedColor led5[] = {{5, 1, 1, 1}};
    const HexlumeLedColor led6[] = {{6, 2, 2, 2}};
    ASSERT_TRUE(HexlumeSetLedsColorsBufferByDeviceIndex(0, 1, led5));
    // Each flush covers one buffered LED. If the second replaced the first while the worker is
    // held, LED 5 would be missing from the request.
    ASSERT_TRUE(HexlumeSetLedsColorsFlushBufferAsync(recordCompletion, &first));
    ASSERT_TRUE(HexlumeSetLedsColorsBufferByDeviceIndex(0, 1, led6));
    ASSERT_TRUE(HexlumeSetLedsColorsFlushBufferAsync(recordCompletion, &second));
    gate.open();
    ASSERT_TRUE(completions.waitFor(2));

    const auto sent = requestsOf(*host, "HexlumeSetLedsColorsFlushBuffer");
    // One request is the warm-up's, the other carries both held flushes.
    ASSERT_EQ(sent.size(), 2u);
    // The warm-up flushed an empty buffer.
    EXPECT_TRUE(sdk::Json::parse(sent[0]).get("params").get("ledsColorsByDeviceIndex").isNull());
    const sdk::Json list = sdk::Json::parse(sent[1]).get("params").get("ledsColorsByDeviceIndex");
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.get(0).get("deviceIndex").asInt(), 0);
    const std::string leds = list.get(0).get("ledColors").asString();
    // Both LEDs must be there, but their order is left open.
    EXPECT_TRUE(leds == "5,1,1,1#6,2,2,2" || leds == "6,2,2,2#5,1,1,1") << leds;
    EXPECT_EQ(completions.calls,
              (std::vector<std::string>{"first true 0 last=0", "second true 0 last=0"}));
}

TEST(AsyncColors, CallbacksMayQueueMoreWork) {
    auto host = connectedHost();
    // The capture-free lambda below has to convert to a plain function pointer, so it can reach
    // these only as statics.
    static Completions completions;
    static Tagged again{&completions, "again"};
    const HexlumeLedColor one[] = {{1, 2, 3, 4}};
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(
        1, one,
        [](void*, bool, HexlumeError) {
            const HexlumeLedColor next[] = {{2, 2, 2, 2}};
            EXPECT_TRUE(HexlumeSetLedsColorsAsync(1, next, recordCompletion, &again));
        },
        nullptr));
    // Only the inner call records a completion, so one entry means both requests have gone out.
    ASSERT_TRUE(completions.waitFor(1));
    EXPECT_EQ(requestsOf(*host, "HexlumeSetLedsColors").size(), 2u);
}

// A cycle whose request cannot be sent because the connection throws (out
// of memory inside the exchange) still answers every accepted callback, and
// the worker goes on with the next cycle.
TEST(AsyncColors, ACycleThatThrowsStillCallsEveryCallbackOnce) {
    auto host = connectedHost();
    std::atomic<int> throwsLeft{2};
    host->setResponder([&throwsLeft](const std::string& request) -> std::string {
        // fetch_sub gives the value before the subtraction, so counted requests see 2, 1, then 0:
        // two throw and the third is answered.
        if (!isMethod(request, "HexlumeHandshakeMethod") && throwsLeft.fetch_sub(1) > 0) {
            throw std::bad_alloc();
        }
        return "{\"errorCode\":0,\"result\":true}";
    });
    Completions completions;
    Tagged colors{&completions, "colors"};
    Tagged flush{&completions, "flush"};
    const HexlumeLedColor one[] = {{1, 2, 3, 4}};
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(1, one, recordCompletion, &colors));
    ASSERT_TRUE(HexlumeSetLedsColorsFlushBufferAsync(recordCompletion, &flush));
    ASSERT_TRUE(completions.waitFor(2));
    std::vector<std::string> calls = completions.calls;
    // Colors and flush may complete in either order, so a copy is sorted. Comparing the whole list
    // also shows that neither callback ran twice.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"colors false 1 last=1", "flush false 1 last=1"}));

    Tagged later{&completions, "later"};
    ASSERT_TRUE(HexlumeSetLedsColorsAsync(1, one, recordCompletion, &later));
    // The count includes the two earlier entries, so this waits for one more.
    ASSERT_TRUE(completions.waitFor(3));
    EXPECT_EQ(completions.calls.back(), "later true 0 last=0");
}

}  // namespace
