// Turns a hang into a quick failure: a thread of the probe's own ends the
// process when the step under way overruns its time. On POSIX other threads
// keep running while one of them is inside exit(), so it also catches an
// exit that never ends; on Windows ExitProcess ends it first, and the test's
// time-out has to.
#pragma once

namespace sdk::test {

class Watchdog {
  public:
    // Starts the thread; call once, before anything can hang.
    static void start();
    // The step `what` must be over within `ms`, else the process ends with
    // `code`. Replaces the step before, unless the exit is being watched.
    static void expectWithin(int ms, int code, const char* what);
    // The process must end within `ms` from now (exit code 3 otherwise);
    // final: later steps change nothing.
    static void expectExitWithin(int ms, const char* what);
    // Runs on the watchdog's thread just before it ends the process.
    static void setCleanup(void (*cleanup)());
};

}  // namespace sdk::test
