/*
 * A 60 fps animation through HexlumeSetLedsColorsAsync: a color wheel
 * turns through every LED of every device.
 *
 * Each frame is queued and the call returns at once; a library worker sends
 * what was queued and then calls the completion callback of each frame.
 *
 *   animation [SECONDS]   runs 5 s by default; Ctrl-C ends it earlier
 */
#include "portable.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "example_args.h"
#include "hexlume.h"

static volatile sig_atomic_t stopRequested = 0;

static void onSignal(int signalNumber) {
    (void)signalNumber;
    stopRequested = 1;
}

/* Written by the library's worker thread, read by main(). */
struct FrameStats {
    long answered;
    long refused;
};

static void onFrameDone(void* context, bool result, HexlumeError error) {
    struct FrameStats* stats = context;
    (void)error;
    if (!result)
        counterAdd(&stats->refused, 1);
    counterAdd(&stats->answered, 1);
}

int main(int argc, char** argv) {
    double seconds = secondsArgument(argc, argv, 5.0);
    if (seconds < 0)
        return 2;
    static struct FrameStats stats;
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);

    HexlumePerformProtocolHandshake();
    if (HexlumeGetLastError() != ErrSuccess) {
        fprintf(stderr, "no lighting host answered (%s)\n", errorName(HexlumeGetLastError()));
        return 1;
    }
    const HexlumeLedPositions* all = HexlumeGetLedPositions();
    if (!all || all->positionsCount == 0) {
        fprintf(stderr, "the host reports no LEDs (%s)\n", errorName(HexlumeGetLastError()));
        return 1;
    }
    int32_t count = all->positionsCount;
    HexlumeLedColor* colors = calloc((size_t)count, sizeof *colors);
    if (!colors)
        return 1;

    /* Frames follow the clock, not the sleeps: a late frame is not made up
       by running faster, the next one simply comes on time. */
    const double period = 1.0 / 60.0;
    double start = nowSeconds();
    long queued = 0;
    while (!stopRequested && nowSeconds() - start < seconds) {
        double t = queued * period;
        for (int32_t i = 0; i < count; ++i) {
            colors[i].ledId = all->positions[i].ledId;
            hueToRgb((double)i / count + t / 2.0, &colors[i].r, &colors[i].g, &colors[i].b);
        }
        /* The library copies the colors: the array may change at once. */
        if (!HexlumeSetLedsColorsAsync(count, colors, onFrameDone, &stats)) {
            fprintf(stderr, "frame refused (%s)\n", errorName(HexlumeGetLastError()));
            break;
        }
        ++queued;
        double wait = start + queued * period - nowSeconds();
        if (wait > 0)
            sleepMs((int)(wait * 1000.0));
    }
    double elapsed = nowSeconds() - start;

    /* Every queued frame gets its answer; wait for the last ones. */
    for (int i = 0; i < 200 && counterGet(&stats.answered) < queued; ++i)
        sleepMs(10);
    long answered = counterGet(&stats.answered), refused = counterGet(&stats.refused);
    printf("%ld frames in %.2f s (%.1f fps), %ld answered, %ld refused\n", queued, elapsed,
           elapsed > 0 ? queued / elapsed : 0.0, answered, refused);
    free(colors);
    return answered == queued && refused == 0 ? 0 : 1;
}
