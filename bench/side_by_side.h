// Interleaved measurement of a library call and its reference.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/cpu_pinning.h"
#include "bench/samples.h"

namespace sdk::bench {

// Quartiles and 99th percentile (µs) of `samples` as the counters
// PREFIX_p25, PREFIX_p50, PREFIX_p75 and PREFIX_p99.
void reportSamples(benchmark::State& state, const char* prefix, Samples& samples);

// Both sides' counters (prefixes lib and ref) and the ratios ratio_p50 and
// ratio_p99 of library to reference.
void reportSideBySide(benchmark::State& state, Samples& library, Samples& reference);

// Runs `library` and `reference` alternately, each timed on its own, one
// pair per iteration; which one goes first changes every iteration, so that
// neither always meets a cache the other has just warmed, and a slow spell
// of the machine falls on both. The calling thread stays on `callerCpu`.
template <typename Library, typename Reference>
void runSideBySide(benchmark::State& state, int callerCpu, Library&& library,
                   Reference&& reference) {
    const PinnedScope pinned(callerCpu);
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
