/*
 * Gives a test process its own pipe names and, on POSIX, a private folder for its pipes, named by
 * an environment variable for the object's lifetime.
 */
#include "support/pipe_test_env.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>
#endif

namespace sdk::test {

namespace {

// Declared early because testPipeName uses it; each platform branch below defines it.
unsigned long processId();

}  // namespace

std::wstring testPipeName(const std::string& leaf) {
    // The leaf is widened byte by byte, so it must be ASCII.
    return L"\\\\.\\pipe\\hexlume-test-" + std::to_wstring(processId()) + L"\\" +
           std::wstring(leaf.begin(), leaf.end());
}

#ifdef _WIN32

namespace {

unsigned long processId() {
    return GetCurrentProcessId();
}

}  // namespace

PipeTestEnv::PipeTestEnv() = default;
PipeTestEnv::~PipeTestEnv() = default;

#else

namespace {

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}

}  // namespace

PipeTestEnv::PipeTestEnv() {
    if (const char* old = ::getenv("HEXLUME_PIPE_DIR")) {
        // Copied, because the setenv below may invalidate the pointer from getenv. The flag tells
        // a variable set to "" from one not set.
        previous = old;
        hadPrevious = true;
    }
    std::string pattern = "/tmp/hexlume-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated buffer.
    if (::mkdtemp(buffer.data())) {
        path = buffer.data();
        ::setenv("HEXLUME_PIPE_DIR", path.c_str(), 1);
    } else {
        ADD_FAILURE() << "cannot create a private pipe folder from " << pattern;
    }
}

PipeTestEnv::~PipeTestEnv() {
    if (!path.empty()) {
        // With an error_code a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    if (hadPrevious) {
        ::setenv("HEXLUME_PIPE_DIR", previous.c_str(), 1);
    } else {
        ::unsetenv("HEXLUME_PIPE_DIR");
    }
}

#endif

}  // namespace sdk::test
