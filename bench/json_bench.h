// The JSON layer's benchmarks (json_bench.cpp), for the JSON program.
#pragma once

namespace sdk::bench {

void registerJsonBenchmarks();

}  // namespace sdk::bench
