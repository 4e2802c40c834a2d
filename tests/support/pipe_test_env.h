// A private pipe namespace for the pipe tests of one process.
//
// POSIX: the constructor points HEXLUME_PIPE_DIR at a fresh temporary folder
// (mode 0700, below /tmp to keep socket paths short) and the destructor
// removes the folder with whatever is left in it and restores the variable.
// Create it before anything listens or connects; one per process at a time.
// Windows: does nothing. Pipe names are machine-wide there, and the pipe
// tests of one Wine prefix run one at a time.
//
// Typical use, as a fixture member so that every test case (each in its own
// process) gets its own folder:
//     class MyPipeTest : public ::testing::Test {
//         sdk::test::PipeTestEnv pipes;
//     };
//
// testPipeName gives a pipe name of this process's own. Use it where a name
// need not be a fixed one, so that no pipe of an earlier test process in the
// same Wine prefix can answer.
#pragma once

#include <string>

namespace sdk::test {

// "\\.\pipe\hexlume-test-<process id>\" + leaf.
std::wstring testPipeName(const std::string& leaf);

class PipeTestEnv {
  public:
    PipeTestEnv();
    ~PipeTestEnv();
    PipeTestEnv(const PipeTestEnv&) = delete;
    PipeTestEnv& operator=(const PipeTestEnv&) = delete;

    // The private folder; empty on Windows, or when it could not be made.
    const std::string& folder() const { return path; }

  private:
    std::string path;
    std::string previous;
    bool hadPrevious = false;
};

}  // namespace sdk::test
