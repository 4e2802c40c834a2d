// Where the side-by-side round trips run: the calling thread on one CPU and
// every responder thread on another, so the library and the raw client meet
// the same wake-up path from one call to the next (a host service and an
// application on different cores). HEXLUME_BENCH_CPUS="A,B" picks them;
// otherwise the first two CPUs this process may use.
#pragma once

#include <pthread.h>
#include <sched.h>

namespace sdk::bench {

struct CpuPair {
    int caller;
    int responder;
};

CpuPair benchCpus();

// Pins the calling thread to `cpu`; false when the system refuses.
bool pinThisThread(int cpu);

// Lets `thread` run on `cpu`, or on every CPU this process may use when
// `cpu` is negative.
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
