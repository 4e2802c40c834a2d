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
    if (pinned.exchange(true)) {
        return;
    }
    // Any address inside this module names it.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&noteLibraryThreadsStarting), &self);
}

bool mayJoinLibraryThreadsAtUnload() {
    return !pinned.load();
}

void callInForkChild(void (*)()) {}

}  // namespace platform
}  // namespace sdk
