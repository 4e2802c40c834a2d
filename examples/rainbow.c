/*
 * A rainbow wave across the keyboard: each key's hue follows its distance
 * from the keyboard's left edge, and the wave moves on with time.
 *
 * Shows the LED positions of one device, and the per-device buffer: the
 * frame's colors are buffered, then sent in one request by the flush.
 *
 *   rainbow [SECONDS]     runs 10 s by default; Ctrl-C ends it earlier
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

/* The keyboard is the device that has the LED of the letter A; without one,
   device 0 gets the wave. */
static int32_t findKeyboard(const HexlumeLedPositions** positions) {
    int32_t ledOfA = HexlumeGetLedIdForKeyName('A');
    int32_t count = HexlumeGetDeviceCount();
    for (int32_t device = 0; device < count; ++device) {
        const HexlumeLedPositions* p = HexlumeGetLedPositionsByDeviceIndex(device);
        if (!p)
            continue;
        for (int32_t i = 0; i < p->positionsCount; ++i) {
            if (p->positions[i].ledId == ledOfA) {
                *positions = p;
                return device;
            }
        }
    }
    *positions = HexlumeGetLedPositionsByDeviceIndex(0);
    return 0;
}

int main(int argc, char** argv) {
    double seconds = secondsArgument(argc, argv, 10.0);
    if (seconds < 0)
        return 2;
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);

    HexlumePerformProtocolHandshake();
    if (HexlumeGetLastError() != ErrSuccess) {
        fprintf(stderr, "no lighting host answered (%s)\n", errorName(HexlumeGetLastError()));
        return 1;
    }
    const HexlumeLedPositions* positions = NULL;
    int32_t device = findKeyboard(&positions);
    if (!positions || positions->positionsCount == 0) {
        fprintf(stderr, "device %d has no LED positions (%s)\n", (int)device,
                errorName(HexlumeGetLastError()));
        return 1;
    }
    int32_t count = positions->positionsCount;

    /* The wave spans the keyboard's width once. */
    double leftEdge = positions->positions[0].left, rightEdge = leftEdge;
    for (int32_t i = 0; i < count; ++i) {
        double left = positions->positions[i].left;
        if (left < leftEdge)
            leftEdge = left;
        if (left > rightEdge)
            rightEdge = left;
    }
    double width = rightEdge > leftEdge ? rightEdge - leftEdge : 1.0;

    HexlumeLedColor* colors = calloc((size_t)count, sizeof *colors);
    if (!colors)
        return 1;
    printf("rainbow on device %d: %d LEDs for %g s\n", (int)device, (int)count, seconds);
    fflush(stdout);

    double start = nowSeconds();
    int status = 0;
    while (!stopRequested && nowSeconds() - start < seconds) {
        double t = nowSeconds() - start;
        for (int32_t i = 0; i < count; ++i) {
            const HexlumeLedPosition* p = &positions->positions[i];
            colors[i].ledId = p->ledId;
            /* The whole color wheel across the keyboard, moving right by one
               keyboard width a second. */
            hueToRgb((p->left - leftEdge) / width - t, &colors[i].r, &colors[i].g, &colors[i].b);
        }
        if (!HexlumeSetLedsColorsBufferByDeviceIndex(device, count, colors) ||
            !HexlumeSetLedsColorsFlushBuffer()) {
            HexlumeError error = HexlumeGetLastError();
            if (error == ErrHostUnreachable)
                fprintf(stderr, "lost the lighting host (%s)\n", errorName(error));
            else
                fprintf(stderr, "the host refused a frame (%s, %d)\n", errorName(error),
                        (int)error);
            status = 1;
            break;
        }
        sleepMs(33); /* about 30 frames a second */
    }
    free(colors);
    return status;
}
