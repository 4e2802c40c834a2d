// 100 000 asynchronous writes spread evenly over one second: what each call
// costs the calling thread, and how many requests reach the host meanwhile.
#include <atomic>
#include <chrono>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/samples.h"
#include "bench/wire_texts.h"
#include "hexlume.h"
#include "support/wait_until.h"

namespace sdk::bench {

namespace {

constexpr int kCalls = 100000;
constexpr auto kSpread = std::chrono::seconds(1);

void onCompleted(void* context, bool, HexlumeError) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

bool waitForCompletions(const std::atomic<int>& completed, int expected) {
    return test::waitUntil([&] { return completed.load() >= expected; }, std::chrono::seconds(5),
                           std::chrono::milliseconds(1));
}

void setLedsColorsAsync(benchmark::State& state, BenchHost& host) {
    // No side-by-side here: the host may answer from any free CPU, as a real
    // one would, so that a busy benchmark CPU does not slow the worker down.
    host.responder.setCpu(-1);
    const std::vector<HexlumeLedColor> colors = ledColors(104);
    host.responder.setReply(payloadOf(setColorsReplyJson()));
    std::atomic<int> completed{0};
    // The first call starts the worker; that is no part of the steady cost.
    if (!HexlumeSetLedsColorsAsync(104, colors.data(), onCompleted, &completed) ||
        !waitForCompletions(completed, 1)) {
        state.SkipWithError("the first call did not complete");
        return;
    }
    for (auto _ : state) {
        completed.store(0);
        Samples calls(kCalls);
        const auto spacing = std::chrono::duration_cast<std::chrono::nanoseconds>(kSpread) / kCalls;
        const std::uint64_t requestsBefore = host.responder.libraryRequests();
        const auto begin = now();
        for (int i = 0; i < kCalls; ++i) {
            const auto due = begin + spacing * i;
            while (now() < due) {
            }
            const auto start = now();
            const bool queued =
                HexlumeSetLedsColorsAsync(104, colors.data(), onCompleted, &completed);
            const auto end = now();
            if (!queued) {
                state.SkipWithError("a call was refused");
                return;
            }
            calls.add(microsecondsBetween(start, end));
        }
        const auto finish = now();
        const std::uint64_t requests = host.responder.libraryRequests() - requestsBefore;
        if (!waitForCompletions(completed, kCalls)) {
            state.SkipWithError("not every call completed");
            return;
        }
        const double seconds = microsecondsBetween(begin, finish) / 1e6;
        state.counters["lib_p25"] = calls.quantile(0.25);
        state.counters["lib_p50"] = calls.quantile(0.5);
        state.counters["lib_p75"] = calls.quantile(0.75);
        state.counters["lib_p99"] = calls.quantile(0.99);
        state.counters["calls_per_s"] = kCalls / seconds;
        state.counters["requests_per_s"] = static_cast<double>(requests) / seconds;
    }
}

}  // namespace

void registerAsyncBenchmarks(BenchHost& host) {
    benchmark::RegisterBenchmark("async/SetLedsColorsAsync/104", setLedsColorsAsync, std::ref(host))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace sdk::bench
