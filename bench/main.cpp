// The application-side benchmark program: the shipped shared library through
// its C exports, linked as an application links it, beside a floor made of
// plain blocking system calls. One responder and one library connection for
// every benchmark, Google Benchmark's own output while they run, then the
// summary table. Exits with 1 when a measured target missed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "bench/benchmarks.h"
#include "bench/results_table.h"

namespace sdk::bench {

namespace {

// The round-trip rows of one pinning; `targets` are the median ratio
// targets of SetLedsColors 104, SetLedsColors 1707, GetDeviceInfo and
// GetLedPositions, 0 for none.
void addRoundTripRows(std::vector<Row>& rows, const char* pinning, const char* label,
                      const double (&targets)[4]) {
    struct Operation {
        const char* what;
        const char* benchmark;
        int target;  // index into targets, -1 for none
    };
    const Operation operations[] = {
        {"SetLedsColors 1 LED", "SetLedsColors/1", -1},
        {"SetLedsColors 104 LEDs", "SetLedsColors/104", 0},
        {"SetLedsColors 1707 LEDs", "SetLedsColors/1707", 1},
        {"GetDeviceInfo", "GetDeviceInfo", 2},
        {"GetLedPositions 1707", "GetLedPositions/1707", 3},
    };
    // The table keeps pointers: the texts live as long as the program, and a
    // deque does not move them as it grows.
    static std::deque<std::string> texts;
    for (const Operation& operation : operations) {
        texts.push_back(std::string("roundtrip/") + pinning + "/" + operation.benchmark);
        const char* benchmark = texts.back().c_str();
        texts.push_back(std::string(operation.what) + ", " + label + ", median");
        const char* median = texts.back().c_str();
        texts.push_back(std::string(operation.what) + ", " + label + ", p99");
        const char* tail = texts.back().c_str();
        const double target = operation.target >= 0 ? targets[operation.target] : 0;
        rows.push_back(Row{median, benchmark, "lib_p50", "ref_p50", "ratio_p50", "us",
                           target > 0 ? Check::RatioAtMost : Check::None, 0, target});
        rows.push_back(
            Row{tail, benchmark, "lib_p99", "ref_p99", "ratio_p99", "us", Check::None, 0, 0});
    }
}

std::vector<Row> tableRows() {
    std::vector<Row> rows = {
        {"socketpair ping-pong 8 B, one core", "floor/1core/pingpong8", nullptr, "ref_p50", nullptr,
         "us"},
        {"socketpair ping-pong 8 B, two cores", "floor/2cores/pingpong8", nullptr, "ref_p50",
         nullptr, "us"},
    };
    addRoundTripRows(rows, "1core", "one core", {1.10, 1.40, 1.15, 6.0});
    addRoundTripRows(rows, "2cores", "two cores", {0, 1.20, 0, 2.5});
    const std::vector<Row> rest = {
        {"SetLedsColorsAsync 104, caller, median", "async/SetLedsColorsAsync/104", "lib_p50",
         nullptr, nullptr, "us", Check::ValueAtMost, 0, 0.5},
        {"SetLedsColorsAsync 104, caller, p99", "async/SetLedsColorsAsync/104", "lib_p99", nullptr,
         nullptr, "us"},
        {"SetLedsColorsAsync, calls made", "async/SetLedsColorsAsync/104", "calls_per_s", nullptr,
         nullptr, "/s"},
        {"SetLedsColorsAsync, requests at host", "async/SetLedsColorsAsync/104", "requests_per_s",
         nullptr, nullptr, "/s", Check::ValueWithin, 90, 101},
        {"Kept per GetDeviceInfo call (vs records)", "memory/GetDeviceInfo", "lib_bytes",
         "record_bytes", "ratio", "B"},
        {"Kept per GetLedPositions call (vs records)", "memory/GetLedPositions/1707", "lib_bytes",
         "record_bytes", "ratio", "B"},
        {"Heap peak, GetLedPositions (vs reply)", "memory/GetLedPositions/1707/peak", "lib_bytes",
         "reply_bytes", "ratio", "B", Check::RatioAtMost, 0, 3.0},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

}  // namespace

}  // namespace sdk::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    sdk::bench::BenchHost host;
    const std::string failure = host.start();
    if (!failure.empty()) {
        std::fprintf(stderr, "bench: %s\n", failure.c_str());
        return 2;
    }
    sdk::bench::registerPingPongBenchmarks();
    sdk::bench::registerRoundTripBenchmarks(host);
    sdk::bench::registerMemoryBenchmarks(host);
    // The asynchronous worker, once started, wakes every 10 ms for good:
    // it goes last.
    sdk::bench::registerAsyncBenchmarks(host);

    sdk::bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const bool hold = sdk::bench::printResultsTable(
        "libhexlume.so through its exports; floor: plain blocking client and responder",
        sdk::bench::tableRows(), reporter.results());
    return hold ? 0 : 1;
}
