// Heap bytes that stay behind per query call: the result store keeps every
// answer until unload, by design, so each must be small.
#include <string>

#include "bench/benchmarks.h"
#include "bench/heap_hooks.h"
#include "bench/wire_texts.h"
#include "hexlume.h"

namespace sdk::bench {

namespace {

constexpr int kWarmCalls = 10;

// Calls `call` `calls` times in one window; reports bytes kept per call
// (lib_bytes) beside the bytes of the records themselves (record_bytes).
template <typename Call>
void retainedPerCall(benchmark::State& state, BenchHost& host, const std::string& replyJson,
                     int calls, double recordBytes, Call call) {
    host.responder.setReply(payloadOf(replyJson));
    for (int i = 0; i < kWarmCalls; ++i) {
        if (!call()) {
            state.SkipWithError("the call failed");
            return;
        }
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
    retainedPerCall(state, host, positionsReplyJson(1707), 200, record, [] {
        const HexlumeLedPositions* positions = HexlumeGetLedPositions();
        return positions != nullptr && positions->positionsCount == 1707;
    });
}

}  // namespace

void registerMemoryBenchmarks(BenchHost& host) {
    benchmark::RegisterBenchmark("memory/GetDeviceInfo", deviceInfoMemory, std::ref(host))
        ->Iterations(1);
    benchmark::RegisterBenchmark("memory/GetLedPositions/1707", ledPositionsMemory, std::ref(host))
        ->Iterations(1);
}

}  // namespace sdk::bench
