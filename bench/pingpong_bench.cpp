// The physical floor of any round trip here: 8 bytes over a socketpair to
// an echo thread and back, blocking read(2) and write(2) on both sides.
#include <sys/socket.h>

#include <thread>

#include "bench/benchmarks.h"
#include "bench/plain_socket.h"
#include "bench/side_by_side.h"

namespace sdk::bench {

namespace {

// The calling thread times each write and read on ends[0] while the echo thread serves ends[1], so
// a sample spans both directions and both thread wake-ups.
void pingPong(benchmark::State& state, Pinning pinning) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        state.SkipWithError("no socketpair");
        return;
    }
    std::thread echo([&ends] {
        char message[8];
        // This loop ends when a read or write fails, and the shutdown after the measurement makes
        // the read fail.
        while (readAll(ends[1], message, sizeof message) &&
               writeAll(ends[1], message, sizeof message)) {
        }
    });
    pinThread(echo.native_handle(), pinning.host);
    {
        const PinnedScope pinned(pinning.caller);
        Samples samples;
        // Seven characters and the closing zero fill the 8 bytes.
        char message[8] = "ping-pg";
        for (auto _ : state) {
            const auto start = now();
            if (!writeAll(ends[0], message, sizeof message) ||
                !readAll(ends[0], message, sizeof message)) {
                state.SkipWithError("the echo failed");
                break;
            }
            samples.add(microsecondsBetween(start, now()));
        }
        reportSamples(state, "ref", samples);
    }
    // Shutting this end gives the echo thread an end of stream. Without it join would wait
    // forever, also after a failed exchange. The descriptors are closed after the join because the
    // thread uses them until then.
    wakeSocket(ends[0]);
    echo.join();
    closeSocket(ends[0]);
    closeSocket(ends[1]);
}

}  // namespace

void registerPingPongBenchmarks() {
    for (const Pinning& pinning : {oneCore(), twoCores()}) {
        const std::string name = std::string("floor/") + pinning.name + "/pingpong8";
        benchmark::RegisterBenchmark(name.c_str(), pingPong, pinning)
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace sdk::bench
