// The few process facts the lifetime probes need, one file per OS.
#pragma once

namespace sdk::test {

// Ends the process at once with `code`, after writing `message` (may be
// null) to stderr: no exit handlers, no static destructors, no library
// unload code. Safe to call while another thread is inside exit().
[[noreturn]] void hardExit(int code, const char* message);

// Whether unloading the library stops its threads before the unload
// returns: dlclose on POSIX does; a Windows DLL that started threads pins
// itself, so FreeLibrary leaves it running.
bool unloadStopsLibrary();

// Whether the library (as given to SharedLibrary) is still mapped.
bool isLibraryMapped(const char* path);

}  // namespace sdk::test
