/*
 * The little the examples need from the system that C99 does not give:
 * sleeping, a steady clock, and a counter shared with a library thread.
 * Include it before any other header.
 */
#ifndef HEXLUME_EXAMPLES_PORTABLE_H
#define HEXLUME_EXAMPLES_PORTABLE_H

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
#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200112L
#endif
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

/* A colour of the rainbow: hue 0..1 goes red, yellow, green, cyan, blue,
   magenta and back to red; full saturation and brightness. */
static inline void hueToRgb(double hue, int* r, int* g, int* b) {
    double h = (hue - (double)(long)hue) * 6.0;
    if (h < 0)
        h += 6.0;
    int sector = (int)h;
    int rise = (int)((h - sector) * 255.0);
    int fall = 255 - rise;
    switch (sector) {
        case 0:
            *r = 255;
            *g = rise;
            *b = 0;
            break;
        case 1:
            *r = fall;
            *g = 255;
            *b = 0;
            break;
        case 2:
            *r = 0;
            *g = 255;
            *b = rise;
            break;
        case 3:
            *r = 0;
            *g = fall;
            *b = 255;
            break;
        case 4:
            *r = rise;
            *g = 0;
            *b = 255;
            break;
        default:
            *r = 255;
            *g = 0;
            *b = fall;
            break;
    }
}

#endif /* HEXLUME_EXAMPLES_PORTABLE_H */
