// The benchmark families of the application-side program (hexlume_bench),
// registered in the order they run.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/bench_host.h"

namespace sdk::bench {

void registerPingPongBenchmarks();
void registerRoundTripBenchmarks(BenchHost& host);
void registerMemoryBenchmarks(BenchHost& host);
void registerAsyncBenchmarks(BenchHost& host);

}  // namespace sdk::bench
