/*
 * Chooses the CPUs for caller and host, and moves threads onto them. Both pinnings come from the
 * same pair, and oneCore uses its first CPU twice.
 */
#include "bench/cpu_pinning.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sdk::bench {

namespace {

struct CpuPair {
    int first;
    int second;
};

CpuPair benchCpus() {
    if (const char* chosen = std::getenv("HEXLUME_BENCH_CPUS")) {
        CpuPair pair{0, 0};
        // "2,5" gives CPUs 2 and 5; "3" fills one number only, so the affinity mask decides
        // instead.
        if (std::sscanf(chosen, "%d,%d", &pair.first, &pair.second) == 2) {
            return pair;
        }
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                cpus.push_back(cpu);
            }
        }
    }
    if (cpus.empty()) {
        return CpuPair{0, 0};
    }
    // A mask of 4, 6 and 7 gives 4 and 6. With a single CPU, front and back are the same, and
    // twoCores also shares it.
    return CpuPair{cpus.front(), cpus.back()};
}

}  // namespace

Pinning oneCore() {
    const CpuPair cpus = benchCpus();
    return Pinning{"1core", cpus.first, cpus.first};
}

Pinning twoCores() {
    const CpuPair cpus = benchCpus();
    return Pinning{"2cores", cpus.first, cpus.second};
}

bool pinThread(pthread_t thread, int cpu) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (cpu >= 0) {
        // 0 means the calling thread, so `thread` gets the CPUs its caller may use at this moment.
        CPU_SET(cpu, &cpus);
    } else if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        return false;
    }
    return pthread_setaffinity_np(thread, sizeof cpus, &cpus) == 0;
}

PinnedScope::PinnedScope(int cpu) {
    // Must be read before pinning changes it; if this fails, saved holds nothing usable and the
    // destructor leaves the affinity alone.
    restore = pthread_getaffinity_np(pthread_self(), sizeof saved, &saved) == 0;
    pinThread(pthread_self(), cpu);
}

PinnedScope::~PinnedScope() {
    if (restore) {
        pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);
    }
}

}  // namespace sdk::bench
