/*
 * Turns two sample sets into benchmark counters, then reads medians and tails back from those
 * counters to form the ratios.
 */
#include "bench/side_by_side.h"

#include <string>

namespace sdk::bench {

void reportSamples(benchmark::State& state, const char* prefix, Samples& samples) {
    const std::string name(prefix);
    state.counters[name + "_p25"] = samples.quantile(0.25);
    state.counters[name + "_p50"] = samples.quantile(0.5);
    state.counters[name + "_p75"] = samples.quantile(0.75);
    state.counters[name + "_p99"] = samples.quantile(0.99);
}

void reportSideBySide(benchmark::State& state, Samples& library, Samples& reference) {
    reportSamples(state, "lib", library);
    reportSamples(state, "ref", reference);
    // The keys must match prefix plus suffix as built in reportSamples; an unknown key would
    // insert a zero counter.
    const double lib50 = state.counters["lib_p50"];
    const double ref50 = state.counters["ref_p50"];
    const double lib99 = state.counters["lib_p99"];
    const double ref99 = state.counters["ref_p99"];
    // A zero reference median, as from an empty set, gives 0 instead of a division by zero.
    state.counters["ratio_p50"] = ref50 > 0 ? lib50 / ref50 : 0;
    state.counters["ratio_p99"] = ref99 > 0 ? lib99 / ref99 : 0;
}

}  // namespace sdk::bench
