/*
 * Win32 side of the probes' process control: ending without cleanup, and asking about a module
 * without holding it.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "lifetime/probe_os.h"

namespace sdk::test {

void hardExit(int code, const char* message) {
    if (message != nullptr) {
        std::fputs(message, stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // Not ExitProcess: that would run the DLL's detach code.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    // TerminateProcess is declared as an ordinary returning function; this call keeps the
    // [[noreturn]] promise.
    std::_Exit(code);
}

bool unloadStopsLibrary() {
    return false;
}

bool isLibraryMapped(const char* path) {
    HMODULE module = nullptr;
    // With the count unchanged there is no handle to free afterwards.
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path, &module) != 0;
}

}  // namespace sdk::test
