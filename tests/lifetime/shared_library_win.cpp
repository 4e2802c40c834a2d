/*
 * Wraps LoadLibrary, GetProcAddress and FreeLibrary around one handle, kept as void* so that the
 * shared header needs no windows.h.
 */
#include <windows.h>

#include "lifetime/shared_library.h"

SharedLibrary::SharedLibrary(const std::string& path) {
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle_ == nullptr) {
        error_ = "LoadLibrary failed with " + std::to_string(GetLastError());
    }
}

// Does not free the library; only unload() does.
SharedLibrary::~SharedLibrary() = default;

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::unload() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
        // Makes a second unload() do nothing.
        handle_ = nullptr;
    }
}
