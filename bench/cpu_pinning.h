// Where the benchmarks run. Caller and host on one core: both pinned to the
// same CPU, so a round trip is two context switches and the library's own
// work shows. On two cores: the caller on one CPU and the host on another,
// the way an application and a host service usually run, where every round
// trip pays two cross-core wake-ups. HEXLUME_BENCH_CPUS="A,B" picks the two
// CPUs; otherwise CPU 0 and CPU 1 (or the first two this process may use).
#pragma once

#include <pthread.h>
#include <sched.h>

namespace sdk::bench {

struct Pinning {
    const char* name;  // "1core" or "2cores", as in benchmark names
    int caller;
    int host;
};

Pinning oneCore();
Pinning twoCores();

// Lets `thread` run on `cpu`, or on every CPU this process may use when
// `cpu` is negative; false when the system refuses.
bool pinThread(pthread_t thread, int cpu);

// Pins the calling thread for its lifetime, then gives it back the CPUs it
// had.
class PinnedScope {
  public:
    explicit PinnedScope(int cpu);
    ~PinnedScope();
    PinnedScope(const PinnedScope&) = delete;
    PinnedScope& operator=(const PinnedScope&) = delete;

  private:
    cpu_set_t saved;
    bool restore;
};

}  // namespace sdk::bench
