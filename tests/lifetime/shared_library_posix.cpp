/*
 * Wraps dlopen, dlsym and dlclose around one handle, which is null when nothing is loaded.
 */
#include <dlfcn.h>

#include "lifetime/shared_library.h"

SharedLibrary::SharedLibrary(const std::string& path) {
    // RTLD_NOW makes unresolved symbols fail here, not at a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = dlerror();
    }
}

SharedLibrary::~SharedLibrary() = default;  // left loaded unless unload() is called

void* SharedLibrary::symbol(const char* name) const {
    return dlsym(handle_, name);
}

void SharedLibrary::unload() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        // Makes a second unload() do nothing.
        handle_ = nullptr;
    }
}
