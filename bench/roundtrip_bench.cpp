// Whole calls over the pipes beside the raw client sending the library's own
// request frames: the difference is the library's own work.
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/wire_texts.h"
#include "hexlume.h"

namespace sdk::bench {

namespace {

// The library's frame for `call`, the same twice over; empty otherwise.
template <typename Call>
Buffer stableFrame(BenchHost& host, const std::string& replyJson, Call& call) {
    Buffer first = host.libraryFrame(replyJson, call);
    Buffer second = host.libraryFrame(replyJson, call);
    return first == second ? first : Buffer();
}

template <typename Call>
void roundTrip(benchmark::State& state, BenchHost& host, const std::string& replyJson, Call call) {
    const Buffer frame = stableFrame(host, replyJson, call);
    if (frame.empty()) {
        state.SkipWithError("the library sent no request, or not the same one twice");
        return;
    }
    runSideBySide(state, call, [&] { return host.raw.exchange(frame); });
}

void setLedsColors(benchmark::State& state, BenchHost& host, int count) {
    const std::vector<HexlumeLedColor> colors = ledColors(count);
    roundTrip(state, host, setColorsReplyJson(), [&] {
        return HexlumeSetLedsColors(count, colors.data()) && HexlumeGetLastError() == ErrSuccess;
    });
}

void getLedPositions(benchmark::State& state, BenchHost& host) {
    roundTrip(state, host, positionsReplyJson(1707), [] {
        const HexlumeLedPositions* positions = HexlumeGetLedPositions();
        return positions != nullptr && positions->positionsCount == 1707;
    });
}

void getDeviceInfo(benchmark::State& state, BenchHost& host) {
    roundTrip(state, host, deviceInfoReplyJson(), [] {
        const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(2);
        return info != nullptr && info->channels.channelsCount == 2;
    });
}

}  // namespace

void registerRoundTripBenchmarks(BenchHost& host) {
    for (int count : {1, 104, 1707}) {
        const std::string name = "roundtrip/SetLedsColors/" + std::to_string(count);
        benchmark::RegisterBenchmark(name.c_str(), setLedsColors, std::ref(host), count)
            ->Unit(benchmark::kMicrosecond);
    }
    // Every call keeps its 68 kB answer until unload, by design: a fixed
    // count keeps the process small.
    benchmark::RegisterBenchmark("roundtrip/GetLedPositions/1707", getLedPositions, std::ref(host))
        ->Iterations(2000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("roundtrip/GetDeviceInfo", getDeviceInfo, std::ref(host))
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace sdk::bench
