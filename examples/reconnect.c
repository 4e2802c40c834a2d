/*
 * The reconnection recipe with the C API alone: a wave on the keyboard's
 * letter keys that survives the host going away (try the simulator's
 * `restart 1000`), and key presses that keep arriving after it.
 *
 * A handshake that has to reconnect forgets the key-press callbacks, and the
 * host forgets the client's priority and control with the old connection,
 * so after ErrHostUnreachable the program handshakes again with a growing
 * pause, registers its callback again, asks for what it had, and sends the
 * failed frame once more.
 *
 *   reconnect [SECONDS]    runs 10 s by default; Ctrl-C ends it earlier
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

/* Runs on the library's notification thread. */
static void onKey(void* context, int32_t vendorKey, bool pressed) {
    (void)context;
    if (vendorKey >= 4 && vendorKey <= 29) { /* A..Z as USB usage ids */
        printf("%c %s\n", 'A' + (int)(vendorKey - 4), pressed ? "down" : "up");
        fflush(stdout);
    }
}

/* What the host must be told again on every new connection. */
static bool setUp(void) {
    return HexlumeRegisterKeypressCallback(onKey, NULL) && HexlumeSetLayerPriority(128);
}

/* Handshakes until one works and the set-up is back, pausing 20 ms, 40 ms,
   ... up to 500 ms between attempts; false after `limit` seconds. */
static bool reconnect(double limit) {
    double start = nowSeconds();
    int pauseMs = 20;
    while (!stopRequested && nowSeconds() - start < limit) {
        HexlumePerformProtocolHandshake();
        if (HexlumeGetLastError() == ErrSuccess && setUp())
            return true;
        sleepMs(pauseMs);
        pauseMs = pauseMs < 250 ? pauseMs * 2 : 500;
    }
    return false;
}

static bool sendFrame(double t) {
    HexlumeLedColor colors[26];
    int32_t count = 0;
    for (int i = 0; i < 26; ++i) {
        int32_t led = HexlumeGetLedIdForKeyName((char)('A' + i));
        if (led == 0)
            return false;
        colors[count].ledId = led;
        hueToRgb(i / 26.0 - t, &colors[count].r, &colors[count].g, &colors[count].b);
        ++count;
    }
    return HexlumeSetLedsColors(count, colors);
}

int main(int argc, char** argv) {
    const double seconds = secondsArgument(argc, argv, 10.0);
    if (seconds < 0) {
        return 2;
    }
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);

    HexlumePerformProtocolHandshake();
    if (HexlumeGetLastError() != ErrSuccess || !setUp()) {
        fprintf(stderr, "no lighting host answered (%s)\n", errorName(HexlumeGetLastError()));
        return 1;
    }
    printf("ready: a wave on the letters for %g s\n", seconds);
    fflush(stdout);

    double start = nowSeconds();
    while (!stopRequested && nowSeconds() - start < seconds) {
        double t = nowSeconds() - start;
        if (!sendFrame(t)) {
            if (HexlumeGetLastError() != ErrHostUnreachable) {
                fprintf(stderr, "the host refused a frame (%s)\n",
                        errorName(HexlumeGetLastError()));
                return 1;
            }
            printf("host lost, reconnecting\n");
            fflush(stdout);
            if (!reconnect(2.0))
                continue; /* still away: the next frame tries again */
            printf("reconnected\n");
            fflush(stdout);
            sendFrame(t); /* the frame that failed, once more */
        }
        sleepMs(33);
    }
    return 0;
}
