// Heap use per query call, counted by the benchmark program's own operator
// new and delete on the calling thread (the shipped library allocates
// through them): the bytes that stay behind (the result store keeps every
// answer until unload, by design, so each must be small) and the peak while
// the 1707-position reply is read.
#include <algorithm>
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/wire_texts.h"
#include "hexlume.h"
#include "support/heap/heap_hooks.h"

namespace sdk::bench {

namespace {

using test::AllocationWindow;

constexpr int kWarmCalls = 10;

template <typename Call>
bool warm(benchmark::State& state, BenchHost& host, const std::string& replyJson, Call& call) {
    host.responder.setCpu(-1);
    host.responder.setReply(payloadOf(replyJson));
    for (int i = 0; i < kWarmCalls; ++i) {
        if (!call()) {
            state.SkipWithError("the call failed");
            return false;
        }
    }
    return true;
}

// Calls `call` `calls` times in one window; reports bytes kept per call
// (lib_bytes) beside the bytes of the records themselves (record_bytes).
template <typename Call>
void retainedPerCall(benchmark::State& state, BenchHost& host, const std::string& replyJson,
                     int calls, double recordBytes, Call call) {
    if (!warm(state, host, replyJson, call)) {
        return;
    }
    for (auto _ : state) {
        std::int64_t bytes = 0;
        {
            AllocationWindow window;
            for (int i = 0; i < calls; ++i) {
                if (!call()) {
                    state.SkipWithError("the call failed");
                    return;
                }
            }
            bytes = window.liveBytes();
        }
        const double perCall = static_cast<double>(bytes) / calls;
        state.counters["lib_bytes"] = perCall;
        state.counters["record_bytes"] = recordBytes;
        state.counters["ratio"] = perCall / recordBytes;
    }
}

bool ledPositions() {
    const HexlumeLedPositions* positions = HexlumeGetLedPositions();
    return positions != nullptr && positions->positionsCount == 1707;
}

void deviceInfoMemory(benchmark::State& state, BenchHost& host) {
    // The record, the model text, two channels and five attached devices.
    const double record = sizeof(HexlumeDeviceInfo) + sizeof("Lumen Hub 2 LED Controller") +
                          2 * sizeof(HexlumeChannelInfo) + 5 * sizeof(HexlumeChannelDeviceInfo);
    retainedPerCall(state, host, deviceInfoReplyJson(), 2000, record, [] {
        const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(2);
        return info != nullptr && info->channels.channelsCount == 2;
    });
}

void ledPositionsMemory(benchmark::State& state, BenchHost& host) {
    const double record = sizeof(HexlumeLedPositions) + 1707 * sizeof(HexlumeLedPosition);
    retainedPerCall(state, host, positionsReplyJson(1707), 200, record, ledPositions);
}

// The highest the calling thread's heap rose during one call, over the
// reply's payload size; the median of 20 calls (lib_bytes, ratio) and the
// largest (max_bytes).
void ledPositionsPeak(benchmark::State& state, BenchHost& host) {
    const std::string reply = positionsReplyJson(1707);
    if (!warm(state, host, reply, ledPositions)) {
        return;
    }
    const double replyBytes = static_cast<double>(payloadOf(reply).size());
    for (auto _ : state) {
        std::vector<double> peaks;
        for (int i = 0; i < 20; ++i) {
            AllocationWindow window;
            if (!ledPositions()) {
                state.SkipWithError("the call failed");
                return;
            }
            peaks.push_back(static_cast<double>(window.peakBytes()));
        }
        std::sort(peaks.begin(), peaks.end());
        const double median = peaks[peaks.size() / 2];
        state.counters["lib_bytes"] = median;
        state.counters["max_bytes"] = peaks.back();
        state.counters["reply_bytes"] = replyBytes;
        state.counters["ratio"] = median / replyBytes;
    }
}

}  // namespace

void registerMemoryBenchmarks(BenchHost& host) {
    benchmark::RegisterBenchmark("memory/GetDeviceInfo", deviceInfoMemory, std::ref(host))
        ->Iterations(1);
    benchmark::RegisterBenchmark("memory/GetLedPositions/1707", ledPositionsMemory, std::ref(host))
        ->Iterations(1);
    benchmark::RegisterBenchmark("memory/GetLedPositions/1707/peak", ledPositionsPeak,
                                 std::ref(host))
        ->Iterations(1);
}

}  // namespace sdk::bench
