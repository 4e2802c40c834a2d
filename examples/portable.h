/*
 * The little the examples need from the system that C99 does not give:
 * sleeping, a steady clock, and a counter shared with a library thread.
 * Include it before any other header.
 */
#ifndef HEXLUME_EXAMPLES_PORTABLE_H
#define HEXLUME_EXAMPLES_PORTABLE_H

/* Before any system header: C99 alone hides the POSIX clock and sleep. */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200112L
#endif

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>

static inline void sleepMs(int ms) {
    Sleep((DWORD)ms);
}

static inline double nowSeconds(void) {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart / (double)frequency.QuadPart;
}
#else
#include <time.h>

static inline void sleepMs(int ms) {
    struct timespec pause;
    pause.tv_sec = ms / 1000;
    pause.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&pause, NULL);
}

static inline double nowSeconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}
#endif

/* Callbacks run on library threads: counters they share with main() must be
   atomic. */
#if defined(_MSC_VER)
static inline long counterAdd(volatile long* counter, long amount) {
    return InterlockedExchangeAdd(counter, amount) + amount;
}
static inline long counterGet(volatile long* counter) {
    return InterlockedCompareExchange(counter, 0, 0);
}
#else
static inline long counterAdd(long* counter, long amount) {
    return __atomic_add_fetch(counter, amount, __ATOMIC_SEQ_CST);
}
static inline long counterGet(long* counter) {
    return __atomic_load_n(counter, __ATOMIC_SEQ_CST);
}
#endif

/* A color of the rainbow: hue 0..1 goes red, yellow, green, cyan, blue,
   magenta and back to red; full saturation and brightness. */
static inline void hueToRgb(double hue, int32_t* r, int32_t* g, int32_t* b) {
    double h = (hue - (double)(long)hue) * 6.0;
    if (h < 0)
        h += 6.0;
    if (h >= 6.0) /* a tiny negative hue rounds up to 6 */
        h = 0.0;
    int sector = (int)h;
    int32_t rise = (int32_t)((h - sector) * 255.0), fall = 255 - rise;
    const int32_t sixths[6][3] = {{255, rise, 0}, {fall, 255, 0}, {0, 255, rise},
                                  {0, fall, 255}, {rise, 0, 255}, {255, 0, fall}};
    *r = sixths[sector][0];
    *g = sixths[sector][1];
    *b = sixths[sector][2];
}

#endif /* HEXLUME_EXAMPLES_PORTABLE_H */
