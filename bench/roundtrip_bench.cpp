// Whole calls through the shipped library over the sockets, beside the raw
// client sending the library's own request frames to the same responder and
// reading the same reply frames: the difference is the library's own work.
// Each runs with caller and host on one core and on two cores.
#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/side_by_side.h"
#include "bench/wire_texts.h"
#include "hexlume.h"

namespace sdk::bench {

namespace {

// The library's frame for `call`: the same twice over and the same bytes as
// `expectedJson`; empty otherwise, with the reason in `problem`.
template <typename Call>
Frame checkedFrame(BenchHost& host, const std::string& replyJson, const std::string& expectedJson,
                   Call& call, std::string& problem) {
    const Frame first = host.libraryFrame(replyJson, call);
    const Frame second = host.libraryFrame(replyJson, call);
    if (first.empty() || first != second) {
        problem = "the library sent no request, or not the same one twice";
        return {};
    }
    if (first != frameOf(payloadOf(expectedJson))) {
        const std::string text(first.begin() + 4, first.end());
        problem = "the library's request is not the expected text: " + text.substr(0, 160);
        return {};
    }
    return first;
}

template <typename Call>
void roundTrip(benchmark::State& state, BenchHost& host, const Pinning& pinning,
               const std::string& replyJson, const std::string& requestJson, Call call) {
    host.responder.setCpu(pinning.host);
    std::string problem;
    const Frame frame = checkedFrame(host, replyJson, requestJson, call, problem);
    if (frame.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const std::size_t replyBytes = frameOf(payloadOf(replyJson)).size() - 4;
    runSideBySide(state, pinning.caller, call,
                  [&] { return host.raw.exchange(frame) && host.raw.replySize() == replyBytes; });
}

void setLedsColors(benchmark::State& state, BenchHost& host, Pinning pinning, int count) {
    const std::vector<HexlumeLedColor> colors = ledColors(count);
    roundTrip(state, host, pinning, setColorsReplyJson(), setColorsRequestJson(colors), [&] {
        return HexlumeSetLedsColors(count, colors.data()) && HexlumeGetLastError() == ErrSuccess;
    });
}

void getLedPositions(benchmark::State& state, BenchHost& host, Pinning pinning) {
    roundTrip(state, host, pinning, positionsReplyJson(1707), positionsRequestJson(), [] {
        const HexlumeLedPositions* positions = HexlumeGetLedPositions();
        return positions != nullptr && positions->positionsCount == 1707;
    });
}

void getDeviceInfo(benchmark::State& state, BenchHost& host, Pinning pinning) {
    roundTrip(state, host, pinning, deviceInfoReplyJson(), deviceInfoRequestJson(2), [] {
        const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(2);
        return info != nullptr && info->channels.channelsCount == 2;
    });
}

}  // namespace

void registerRoundTripBenchmarks(BenchHost& host) {
    for (const Pinning& pinning : {oneCore(), twoCores()}) {
        const std::string prefix = std::string("roundtrip/") + pinning.name + "/";
        for (int count : {1, 104, 1707}) {
            const std::string name = prefix + "SetLedsColors/" + std::to_string(count);
            benchmark::RegisterBenchmark(name.c_str(), setLedsColors, std::ref(host), pinning,
                                         count)
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark((prefix + "GetDeviceInfo").c_str(), getDeviceInfo,
                                     std::ref(host), pinning)
            ->Unit(benchmark::kMicrosecond);
        // Every call keeps its 68 kB answer until unload, by design: a fixed
        // count keeps the process small.
        benchmark::RegisterBenchmark((prefix + "GetLedPositions/1707").c_str(), getLedPositions,
                                     std::ref(host), pinning)
            ->Iterations(400)
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace sdk::bench
