// The JSON benchmark program: the library's JSON layer, linked from the
// static core (it is not exported), beside RapidJSON on the same texts.
// Exits with 1 when a measured target missed.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/json_bench.h"
#include "bench/results_table.h"

int main(int argc, char** argv) {
    using sdk::bench::Check;
    using sdk::bench::Row;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    sdk::bench::registerJsonBenchmarks();
    sdk::bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const std::vector<Row> rows = {
        {"JSON read, 1707-position reply", "json/read/positions1707", "lib_p50", "ref_p50",
         "ratio_p50", "us", Check::RatioAtMost, 0, 2.0},
        {"  same, allocation free (bound)", "json/read/positions1707/freeAllocation", "lib_p50",
         "ref_p50", "ratio_p50", "us"},
        {"  heap peak of that read, tree (vs reply)", "json/read/positions1707/peak", "lib_bytes",
         "reply_bytes", "ratio", "B"},
        {"JSON read, device-info reply", "json/read/deviceInfo", "lib_p50", "ref_p50", "ratio_p50",
         "us", Check::RatioAtMost, 0, 4.0},
        {"JSON write, 1707-LED request", "json/write/request1707", "lib_p50", "ref_p50",
         "ratio_p50", "us", Check::RatioAtMost, 0, 2.0},
    };
    const bool hold = sdk::bench::printResultsTable(
        "JSON layer (sdk::Json, static core) beside RapidJSON", rows, reporter.results());
    return hold ? 0 : 1;
}
