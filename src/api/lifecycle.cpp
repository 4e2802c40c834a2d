#include "api/lifecycle.h"

#include <atomic>
#include <cstdlib>

namespace sdk {
namespace lifecycle {
namespace {

std::atomic<bool> ending{false};
std::atomic<bool> abandoned{false};
std::atomic<int32_t> inFlight{0};
std::atomic<uint64_t> epoch{0};
thread_local bool libraryThread = false;

}  // namespace

bool isEnding() {
    return ending.load();
}

void beginEnd() {
    ending.store(true);
}

bool isAbandoned() {
    return abandoned.load();
}

void abandon() {
    abandoned.store(true);
}

bool enterExport() {
    // Count first, then look: with beginEnd storing first and counting
    // after, one of the two sides always sees the other.
    inFlight.fetch_add(1);
    if (ending.load()) {
        inFlight.fetch_sub(1);
        return false;
    }
    return true;
}

void leaveExport() {
    inFlight.fetch_sub(1);
}

int32_t exportsInFlight() {
    return inFlight.load();
}

bool onLibraryThread() {
    return libraryThread;
}

void setLibraryThread(bool value) {
    libraryThread = value;
}

uint64_t forkEpoch() {
    return epoch.load(std::memory_order_relaxed);
}

void endIfForkedSince(uint64_t before) {
    if (forkEpoch() != before) {
        std::exit(0);
    }
}

void resetInForkChild() {
    ending.store(false);
    abandoned.store(false);
    inFlight.store(0);
    epoch.fetch_add(1);
    libraryThread = false;
}

}  // namespace lifecycle
}  // namespace sdk
