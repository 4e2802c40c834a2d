#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "lifetime/probe_os.h"

namespace sdk::test {

void hardExit(int code, const char* message) {
    // write(2), not stdio: the thread inside exit() may hold the stdio locks.
    if (message != nullptr) {
        if (::write(2, message, std::strlen(message)) < 0 || ::write(2, "\n", 1) < 0) {
            // Nothing more to tell.
        }
    }
    ::_exit(code);
}

bool unloadStopsLibrary() {
    return true;
}

bool isLibraryMapped(const char* path) {
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);
    return true;
}

}  // namespace sdk::test
