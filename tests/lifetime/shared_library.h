// Loading a shared library at run time, as an application would.
#pragma once

#include <string>

class SharedLibrary {
  public:
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    // dlclose / FreeLibrary; the handle is gone afterwards.
    void unload();
    std::string error() const { return error_; }

  private:
    void* handle_ = nullptr;
    std::string error_;
};
