#include "platform/platform.h"

#include <windows.h>

#include <atomic>

namespace sdk {
namespace platform {
namespace {
std::atomic<bool> pinned{false};
}

uint32_t currentProcessId() {
    return static_cast<uint32_t>(GetCurrentProcessId());
}

void noteLibraryThreadsStarting() {
    if (pinned.load()) {
        return;
    }
    // Any address inside this module names it. Only a pin that took makes
    // the unload skip the joins: without it the DLL can be unmapped under
    // its running threads, so the joins must happen.
    HMODULE self = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(&noteLibraryThreadsStarting), &self)) {
        pinned.store(true);
    }
}

bool mayJoinLibraryThreadsAtUnload() {
    return !pinned.load();
}

void callInForkChild(void (*)()) {}

}  // namespace platform
}  // namespace sdk
