/*
 * Turns SIGINT and SIGTERM into one lock-free flag that waiting loops poll, so that they return
 * normally instead of the process being killed.
 */
#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace sdk::cli {
namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onInterrupt(int) {
    gInterrupted = true;
}

}  // namespace

void catchInterrupts() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interrupted() {
    return gInterrupted;
}

}  // namespace sdk::cli
