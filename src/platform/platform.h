// The few process facts the front end needs from the OS, one backend file per
// OS behind these declarations.
#pragma once

#include <cstdint>

namespace sdk {
namespace platform {

// The calling process's id.
uint32_t currentProcessId();

// Called before the library starts a thread of its own. On Windows this pins
// the module in memory: a DLL whose static destructors join threads would
// hang FreeLibrary (the loader lock), and an unmapped DLL must not keep
// running code. Nothing on POSIX, where unload may join.
void noteLibraryThreadsStarting();

// Whether the library's threads may be stopped and joined when its static
// objects are destroyed. False on Windows once threads were started: the
// module is then pinned and is destroyed only at process exit, when the
// other threads are already gone and joining them could hang.
bool mayJoinLibraryThreadsAtUnload();

// Has `handler` run in the child of every fork, on the forking thread, before
// fork returns there. Nothing where there is no fork.
void callInForkChild(void (*handler)());

}  // namespace platform
}  // namespace sdk
