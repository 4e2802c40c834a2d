#include "support/pipe_test_env.h"

#ifndef _WIN32
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>
#endif

namespace sdk::test {

#ifdef _WIN32

PipeTestEnv::PipeTestEnv() = default;
PipeTestEnv::~PipeTestEnv() = default;

#else

PipeTestEnv::PipeTestEnv() {
    if (const char* old = ::getenv("HEXLUME_PIPE_DIR")) {
        previous = old;
        hadPrevious = true;
    }
    std::string pattern = "/tmp/hexlume-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data())) {
        path = buffer.data();
        ::setenv("HEXLUME_PIPE_DIR", path.c_str(), 1);
    } else {
        ADD_FAILURE() << "cannot create a private pipe folder from " << pattern;
    }
}

PipeTestEnv::~PipeTestEnv() {
    if (!path.empty()) {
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
