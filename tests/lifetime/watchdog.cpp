/*
 * One detached thread polls a shared deadline and ends the process once it has passed, with the
 * exit code and step name stored beside it. Callers move the deadline under a mutex, while the
 * polling thread reads the atomics without locking.
 */
#include "lifetime/watchdog.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "lifetime/probe_os.h"

namespace sdk::test {
namespace {

using Clock = std::chrono::steady_clock;

// Plain atomics only: they must outlive the static destructors that run
// while the thread still watches an exit.
std::atomic<int64_t> deadline{INT64_MAX};
std::atomic<int> exitCode{4};
std::atomic<const char*> step{"probe"};
std::atomic<void (*)()> cleanupHook{nullptr};
// Once true it stays true, which makes the exit deadline final.
bool watchingExit = false;  // under setMutex
std::mutex setMutex;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

void watch() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // With ms = 2000 set at 10000, the process ends at the first poll that reads 12001 or
        // later.
        if (nowMs() > deadline.load()) {
            if (void (*cleanup)() = cleanupHook.load()) {
                cleanup();
            }
            hardExit(exitCode.load(), step.load());
        }
    }
}

void set(int ms, int code, const char* what) {
    // Parked first and set last, so a poll in between finds no deadline instead of pairing the old
    // time with the new code.
    deadline.store(INT64_MAX);
    exitCode.store(code);
    step.store(what);
    deadline.store(nowMs() + ms);
}

}  // namespace

void Watchdog::start() {
    std::thread(watch).detach();
}

void Watchdog::setCleanup(void (*cleanup)()) {
    cleanupHook.store(cleanup);
}

void Watchdog::expectWithin(int ms, int code, const char* what) {
    std::lock_guard<std::mutex> lock(setMutex);
    if (!watchingExit) {
        set(ms, code, what);
    }
}

void Watchdog::expectExitWithin(int ms, const char* what) {
    std::lock_guard<std::mutex> lock(setMutex);
    if (!watchingExit) {
        watchingExit = true;
        set(ms, 3, what);
    }
}

}  // namespace sdk::test
