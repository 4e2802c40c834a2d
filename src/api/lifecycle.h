// The library's own life in the process: running until its end begins, the
// exports in flight, the threads that are the library's, and fork.
//
// Everything here is a plain word with no destructor, so it stays readable
// while static objects are destroyed and after the front end's state is gone.
#pragma once

#include <cstdint>

namespace sdk {
namespace lifecycle {

// Set once the end has begun (unload or process exit); never cleared, except
// in the child of a fork, which starts afresh.
bool isEnding();
void beginEnd();

// Set when the end cannot wait for the library's threads (it runs on one of
// them, or they did not stop in time): they are left running on the state,
// which is never freed, and call no application callback any more.
bool isAbandoned();
void abandon();

// Brackets every export. enterExport() answers false once the end has begun;
// then the export must not touch the front end's state. The two steps are
// ordered against beginEnd() so that the ender either sees the export in
// flight or the export sees the end.
bool enterExport();
void leaveExport();
int32_t exportsInFlight();

// The library's own threads (workers, and a dispatcher while it delivers)
// mark themselves; the end must never wait for the thread it runs on.
bool onLibraryThread();
void setLibraryThread(bool value);

// Bumped in the child of every fork. A library thread that forked inside an
// application callback compares its epoch after the callback returns.
uint64_t forkEpoch();

// After an application callback returns on a library thread: a child forked
// inside it (the epoch moved) has nothing to return to, since the delivery or
// cycle it was in belongs to the parent, and ends here with exit(0).
void endIfForkedSince(uint64_t epoch);

// The child side of fork: clears the counters and this thread's marks.
void resetInForkChild();

}  // namespace lifecycle
}  // namespace sdk
