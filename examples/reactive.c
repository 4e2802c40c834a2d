/*
 * Reactive typing: a letter key lights up while it is held down.
 *
 * Key presses reach a callback on a library thread with the host's vendor key
 * code. The library maps letters to LEDs but not key codes to letters; this
 * example reads the codes as USB keyboard usage ids (A = 4 ... Z = 29), which
 * is what the host simulator reports. Adapt letterOfKey() to your host.
 *
 *   reactive [SECONDS]    runs 30 s by default; Ctrl-C ends it earlier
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

/* Filled before the callback is registered, only read afterwards. */
static int32_t ledOfLetter[26];

static int letterOfKey(int32_t vendorKey) {
    return vendorKey >= 4 && vendorKey <= 29 ? (int)vendorKey - 4 : -1;
}

/* Runs on the library's notification thread, one key at a time; it may call
   the library, and should be quick. */
static void onKey(void* context, int32_t vendorKey, bool pressed) {
    int* presses = context; /* touched by this thread only */
    int letter = letterOfKey(vendorKey);
    if (letter < 0 || ledOfLetter[letter] == 0)
        return;
    HexlumeLedColor color = {ledOfLetter[letter], 0, 0, 0};
    if (pressed)
        hueToRgb((*presses)++ * 0.13, &color.r, &color.g, &color.b);
    HexlumeSetLedsColors(1, &color);
    printf("%c %s\n", 'A' + letter, pressed ? "down" : "up");
    fflush(stdout);
}

int main(int argc, char** argv) {
    double seconds = secondsArgument(argc, argv, 30.0);
    if (seconds < 0)
        return 2;
    static int presses = 0;
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);

    HexlumePerformProtocolHandshake();
    if (HexlumeGetLastError() != ErrSuccess) {
        fprintf(stderr, "no lighting host answered (%s)\n", errorName(HexlumeGetLastError()));
        return 1;
    }
    for (int i = 0; i < 26; ++i)
        ledOfLetter[i] = HexlumeGetLedIdForKeyName((char)('A' + i));

    if (!HexlumeRegisterKeypressCallback(onKey, &presses)) {
        fprintf(stderr, "no key presses from the host (%s)\n", errorName(HexlumeGetLastError()));
        return 1;
    }
    printf("ready: type letters for %g s\n", seconds);
    fflush(stdout);

    double start = nowSeconds();
    while (!stopRequested && nowSeconds() - start < seconds)
        sleepMs(50);
    return 0;
}
