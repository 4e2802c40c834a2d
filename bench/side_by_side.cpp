#include "bench/benchmarks.h"

namespace sdk::bench {

void reportSideBySide(benchmark::State& state, Samples& library, Samples& reference) {
    const double lib50 = library.quantile(0.5);
    const double lib99 = library.quantile(0.99);
    const double ref50 = reference.quantile(0.5);
    const double ref99 = reference.quantile(0.99);
    state.counters["lib_p50"] = lib50;
    state.counters["lib_p99"] = lib99;
    state.counters["ref_p50"] = ref50;
    state.counters["ref_p99"] = ref99;
    state.counters["ratio_p50"] = ref50 > 0 ? lib50 / ref50 : 0;
    state.counters["ratio_p99"] = ref99 > 0 ? lib99 / ref99 : 0;
}

}  // namespace sdk::bench
