// The benchmark program: one responder and one library connection for every
// benchmark, Google Benchmark's own output while they run, then the summary
// table. Exits with 1 when a measured target missed.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_host.h"
#include "bench/benchmarks.h"
#include "bench/results_table.h"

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
    // The asynchronous worker, once started, wakes every 10 ms for good:
    // it goes last.
    sdk::bench::registerJsonBenchmarks();
    sdk::bench::registerRoundTripBenchmarks(host);
    sdk::bench::registerMemoryBenchmarks(host);
    sdk::bench::registerAsyncBenchmarks(host);

    sdk::bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return sdk::bench::printResultsTable(reporter.results()) ? 0 : 1;
}
