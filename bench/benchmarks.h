// The benchmark families, registered in the order they run, and the
// counters they share.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/bench_host.h"
#include "bench/cpu_pinning.h"
#include "bench/samples.h"

namespace sdk::bench {

void registerJsonBenchmarks();
void registerRoundTripBenchmarks(BenchHost& host);
void registerMemoryBenchmarks(BenchHost& host);
void registerAsyncBenchmarks(BenchHost& host);

// Median and 99th percentile (µs) of the library's and of the reference's
// samples, and their ratios: lib_p50, lib_p99, ref_p50, ref_p99, ratio_p50,
// ratio_p99.
void reportSideBySide(benchmark::State& state, Samples& library, Samples& reference);

// Runs `library` and `reference` alternately, each timed on its own, one
// pair per iteration; which one goes first changes every iteration, so that
// neither always meets a cache the other has just warmed. The calling thread
// stays on its benchmark CPU meanwhile.
template <typename Library, typename Reference>
void runSideBySide(benchmark::State& state, Library&& library, Reference&& reference) {
    const PinnedScope pinned(benchCpus().caller);
    Samples librarySamples;
    Samples referenceSamples;
    bool libraryFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool isLibrary = (turn == 0) == libraryFirst;
            const auto start = now();
            const bool ok = isLibrary ? library() : reference();
            const auto end = now();
            if (!ok) {
                state.SkipWithError(isLibrary ? "the library's call failed"
                                              : "the reference's call failed");
                return;
            }
            (isLibrary ? librarySamples : referenceSamples).add(microsecondsBetween(start, end));
        }
        libraryFirst = !libraryFirst;
    }
    reportSideBySide(state, librarySamples, referenceSamples);
}

}  // namespace sdk::bench
