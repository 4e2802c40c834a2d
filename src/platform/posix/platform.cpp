#include "platform/platform.h"

#include <pthread.h>
#include <unistd.h>

namespace sdk {
namespace platform {

uint32_t currentProcessId() {
    return static_cast<uint32_t>(getpid());
}

// dlclose and exit both run the static destructors while the library's
// threads still run, so unload simply stops and joins them.
void noteLibraryThreadsStarting() {}
bool mayJoinLibraryThreadsAtUnload() {
    return true;
}

void callInForkChild(void (*handler)()) {
    // Registered by a shared library, the handler is dropped again when the
    // library is unloaded.
    pthread_atfork(nullptr, nullptr, handler);
}

}  // namespace platform
}  // namespace sdk
