// The POSIX backend's own rules: where pipe names live, whose sockets are
// trusted, stale socket files, and no SIGPIPE.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/pipe_test_env.h"
#include "transport/pipe_stream.h"
#include "transport/rpc_connection.h"
#include "transport/server/pipe_server.h"

namespace sdk {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link that points at a socket does not count as one. A missing path
// gives false.
bool isSocket(const std::string& path) {
    struct stat file;
    return ::lstat(path.c_str(), &file) == 0 && S_ISSOCK(file.st_mode);
}

// A path that cannot be read gives 0, which never equals 0700, so a missing folder fails the mode
// checks. The mask keeps the setuid, setgid and sticky bits, so those must be clear too.
unsigned modeOf(const std::string& path) {
    struct stat file;
    return ::stat(path.c_str(), &file) == 0 ? (file.st_mode & 07777) : 0;
}

// An empty string and no value differ here: the first leaves the variable set but empty, the
// second removes it. The case table below needs both.
void setOrUnset(const char* variable, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(variable, value->c_str(), 1);
    } else {
        ::unsetenv(variable);
    }
}

class PosixPipeTest : public ::testing::Test {
  protected:
    std::string root() const { return pipes.folder(); }

    test::PipeTestEnv pipes;
};

// The root is read once per process, at the first pipe, so each case runs in
// a child of its own; the child's exit status names the first check that
// failed (0: all held).
TEST_F(PosixPipeTest, PipeNamesMapToSocketsBelowTheRootOfTheEnvironment) {
    const std::string base = root();
    const std::string tmpRoot = "/tmp/hexlume-" + std::to_string(::geteuid());
    // The root under /tmp lies outside the test's own folder and may already be in use. If it was
    // there before, its mode is not checked and it is not removed at the end.
    const bool tmpRootExisted = fs::exists(tmpRoot);
    // The process id keeps parallel runs apart in the shared /tmp root and lets the clean-up
    // delete just what this run made.
    const std::string folder = "hexlume-test-" + std::to_string(::getpid());
    // HEXLUME_PIPE_DIR wins over XDG_RUNTIME_DIR and is used as it stands, while the runtime
    // folder gets "/hexlume" added. An empty variable counts as an unset one, so the second and
    // third cases expect the same root, as do the last two.
    const struct {
        std::optional<std::string> pipeDir, runtimeDir;
        std::string expectedRoot;
    } cases[] = {
        {base + "/own", base + "/run", base + "/own"},
        {std::string(), base + "/run", base + "/run/hexlume"},
        {std::nullopt, base + "/run", base + "/run/hexlume"},
        {std::nullopt, std::nullopt, tmpRoot},
        {std::nullopt, std::string(), tmpRoot},
    };
    // The backslashes after the pipe prefix become folder levels: \sub\{4A48E328-2134}_in is
    // expected at sub/{4A48E328-2134}_in. Widening character by character works because the folder
    // name is plain ASCII.
    const std::wstring name = L"\\\\.\\pipe\\" + std::wstring(folder.begin(), folder.end()) +
                              L"\\sub\\{4A48E328-2134}_in";
    for (const auto& c : cases) {
        SCOPED_TRACE("expected root " + c.expectedRoot);
        const std::string path = c.expectedRoot + "/" + folder + "/sub/{4A48E328-2134}_in";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setOrUnset("HEXLUME_PIPE_DIR", c.pipeDir);
            setOrUnset("XDG_RUNTIME_DIR", c.runtimeDir);
            auto server = PipeServer::listen(name, PipeDirection::ServerReads);
            // Changed after the first pipe: no longer looked at.
            ::setenv("HEXLUME_PIPE_DIR", (base + "/elsewhere").c_str(), 1);
            // The checks run in the order in which they depend on each other: 1 no server, 2 no
            // socket at the path, 3 mode of the root, 4 mode of the folders below it, 5 no client
            // connection, 6 socket file left after the server is gone.
            int failed = 0;
            if (!server) {
                failed = 1;
            } else if (!isSocket(path)) {
                failed = 2;
            } else if ((c.expectedRoot != tmpRoot || !tmpRootExisted) &&
                       modeOf(c.expectedRoot) != 0700u) {
                failed = 3;
            } else if (modeOf(c.expectedRoot + "/" + folder) != 0700u ||
                       modeOf(c.expectedRoot + "/" + folder + "/sub") != 0700u) {
                failed = 4;
            } else if (!openOutputStream(name, 1000)) {
                failed = 5;
            }
            // Has to be done by hand, because _exit runs no destructors. For the same reason the
            // child's copy of the fixture is not torn down while the parent still uses the
            // original.
            server.reset();
            if (failed == 0 && fs::exists(path)) {
                failed = 6;
            }
            ::_exit(failed);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit status means something only after a normal exit, so a child killed by a signal
        // is caught here first.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Neighbouring cases share a root, so the folder is cleared for the next case to create
        // afresh.
        fs::remove_all(c.expectedRoot + "/" + folder);
    }
    // No folder here means that the late change of the variable had no effect in any child.
    EXPECT_FALSE(fs::exists(base + "/elsewhere"));
    // fs::remove takes away a directory only if it is empty, so another process's sockets in it
    // are not deleted.
    if (!tmpRootExisted) {
        fs::remove(tmpRoot);
    }
}

TEST_F(PosixPipeTest, NamesWithoutAPlaceBelowTheRootAreRefused) {
    // Covers climbing out with "..", also after a real level, the "." and empty components, an
    // empty name, a slash inside a component, a prefix other than the local pipe one, a non-ASCII
    // character and too great a length.
    const std::wstring names[] = {
        L"\\\\.\\pipe\\..\\escaped",
        L"\\\\.\\pipe\\a\\..\\..\\escaped",
        L"\\\\.\\pipe\\.\\a",
        L"\\\\.\\pipe\\a\\\\b",
        L"\\\\.\\pipe\\",
        L"\\\\.\\pipe\\a/../../escaped",
        L"C:\\escaped",
        L"\\\\server\\pipe\\escaped",
        L"\\\\.\\pipe\\caf\u00e9",
        L"\\\\.\\pipe\\" + std::wstring(200, L'x'),  // longer than a socket path can be
    };
    for (const std::wstring& name : names) {
        // Only a label for failures: narrowing cuts each character to its low byte.
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_FALSE(PipeServer::listen(name, PipeDirection::ServerWrites));
        EXPECT_FALSE(openInputStream(name, 200));
    }
    // The first name would land here if ".." were followed.
    EXPECT_FALSE(fs::exists(fs::path(root()).parent_path() / "escaped"));
    // A refused name must leave nothing behind. Creating folders while still walking through
    // a\..\..\escaped, for example, would leave "a" in the root.
    EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(PosixPipeTest, StaleSocketIsReplacedButNoOtherFile) {
    const std::wstring name = L"\\\\.\\pipe\\stale";
    const std::string path = root() + "/stale";
    {
        // A socket left behind by a server that died without cleaning up.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        // bind creates the file, and closing the descriptor does not delete it. As listen is never
        // called, nobody can answer on this socket.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(isSocket(path));
    EXPECT_FALSE(openOutputStream(name, 200));
    // bind fails on a path that exists, so the server can only start here if the dead socket is
    // cleared away first.
    auto server = PipeServer::listen(name, PipeDirection::ServerReads);
    ASSERT_TRUE(server);
    EXPECT_TRUE(openOutputStream(name, 1000));
    server.reset();

    // The temporary stream is closed at the end of this statement, so the data is on file before
    // the server tries the name.
    std::ofstream(root() + "/precious") << "data";
    EXPECT_FALSE(PipeServer::listen(L"\\\\.\\pipe\\precious", PipeDirection::ServerReads));
    std::ifstream kept(root() + "/precious");
    std::string content;
    kept >> content;
    // Checks the content, since a file deleted and made again would also exist.
    EXPECT_EQ(content, "data");
}

TEST_F(PosixPipeTest, ServerRemovesOnlyItsOwnSocketFile) {
    const std::wstring name = L"\\\\.\\pipe\\shared";
    auto first = PipeServer::listen(name, PipeDirection::ServerReads);
    auto second = PipeServer::listen(name, PipeDirection::ServerReads);
    ASSERT_TRUE(first && second);
    // The second server took over the name while the first was still alive. If the first deleted
    // the path without checking whose file it is, the next assertion would fail.
    first.reset();
    ASSERT_TRUE(isSocket(root() + "/shared"));
    auto client = openOutputStream(name, 1000);
    ASSERT_TRUE(client);
    // Shows that the client reached the second server, not just any socket at that path.
    EXPECT_TRUE(second->accept(1000));
    second.reset();
    EXPECT_FALSE(fs::exists(root() + "/shared"));
}

TEST_F(PosixPipeTest, WriteToAGonePeerIsBrokenPipeNotASignal) {
    // The default action of SIGPIPE ends the process. Setting it here matters because a parent
    // process may have passed on an ignored SIGPIPE, which would hide a signal raised by the
    // write.
    ASSERT_NE(::signal(SIGPIPE, SIG_DFL), SIG_ERR);
    const std::wstring name = L"\\\\.\\pipe\\gone";
    auto server = PipeServer::listen(name, PipeDirection::ServerReads);
    ASSERT_TRUE(server);
    auto client = openOutputStream(name, 1000);
    ASSERT_TRUE(client);
    // Taking the client before closing makes sure that a real connection is lost, not one still
    // waiting to be accepted.
    server->accept(1000)->close();
    const Buffer payload(256 * 1024, 1);
    EXPECT_EQ(client->write(payload, 2000), kErrorBrokenPipe);
    EXPECT_TRUE(client->isBroken());
}

TEST_F(PosixPipeTest, SocketFileOfAnotherUserIsNotOpened) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the socket file away";
    }
    const std::wstring name = L"\\\\.\\pipe\\owned";
    const std::string path = root() + "/owned";
    auto server = PipeServer::listen(name, PipeDirection::ServerReads);
    ASSERT_TRUE(server);
    // Only the owner of the file changes. The server goes on listening, so a failed open must come
    // from the ownership.
    ASSERT_EQ(::lchown(path.c_str(), 12345, 12345), 0);
    EXPECT_FALSE(openOutputStream(name, 500));
    // Handing the file back to root, the user this test runs as, makes the same name open again.
    ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0);
    EXPECT_TRUE(openOutputStream(name, 500));
}

// A listener in a child process that becomes `uid` before it listens, so that
// its socket file belongs to root but its peer credentials to `uid`.
class ForeignListener {
  public:
    // Returns only once the child has reported over the pipe, so `listening` is settled before a
    // test connects. If the pipe cannot be made, no child is started and `listening` stays false.
    ForeignListener(const std::string& path, uid_t uid) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        child = ::fork();
        if (child == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path.c_str());
            // The order matters. bind runs as root, so root owns the file; the group changes
            // before the user, because setgid is no longer allowed once root is given up; listen
            // comes last, as the kernel records the credentials that a connecting peer sees at
            // that point.
            const bool ok =
                ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                (uid == 0 || (::setgid(uid) == 0 && ::setuid(uid) == 0)) && ::listen(fd, 4) == 0;
            const char answer = ok ? 'y' : 'n';
            [[maybe_unused]] ssize_t sent = ::write(ready[1], &answer, 1);
            // The child must not return, or it would run on through a copy of the test. It holds
            // the socket open until it is killed.
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char answer = 'n';
        // The parent has closed its own write end, so if the child dies without answering, read
        // returns 0 instead of blocking and the answer counts as no.
        listening = child > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    // The test for a positive id is essential: kill with -1 would signal every process it may
    // reach. waitpid then collects the child so that no zombie remains.
    ~ForeignListener() {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    bool listening = false;

  private:
    pid_t child = -1;
};

TEST_F(PosixPipeTest, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to start a listener as another user";
    }
    // The listener that stays root is the control: it differs from the other only in its user, so
    // the refusal of 12345 must come from the peer's credentials.
    const struct {
        uid_t listenerUid;
        bool opens;
    } cases[] = {{0, true}, {12345, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listenerUid);
        // A killed listener leaves its socket file behind, so each case needs a path of its own
        // for bind to succeed.
        const std::string leaf = "peer" + std::to_string(c.listenerUid);
        ForeignListener listener(root() + "/" + leaf, c.listenerUid);
        ASSERT_TRUE(listener.listening);
        const std::wstring name = L"\\\\.\\pipe\\" + std::wstring(leaf.begin(), leaf.end());
        // The child never calls accept. The kernel completes the connection from the listen queue,
        // which is enough for the open to succeed.
        EXPECT_EQ(static_cast<bool>(openOutputStream(name, 500)), c.opens);
    }
}

}  // namespace
}  // namespace sdk

#endif  // _WIN32
