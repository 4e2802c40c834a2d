// The host simulator's POSIX guards: the socket folders it will serve from,
// clients of other users, and running out of descriptors.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "hostsim_test_client.h"
#include "support/process_usage.h"
#include "transport/pipe_os.h"
#include "transport/rpc_connection.h"

namespace sdk::hostsim::test {
namespace {

namespace fs = std::filesystem;

class HostsimPosix : public ::testing::Test {
  protected:
    sdk::test::PipeTestEnv pipes;
};

// Each case spoils the pipe root or a folder below it; the host must refuse
// to start and say why in one line.
TEST_F(HostsimPosix, RefusesFoldersOthersCouldReach) {
    const std::string root = pipes.folder();
    ASSERT_FALSE(root.empty());
    const std::string below = root + "/Auravane";
    const struct {
        const char* name;
        std::function<bool()> spoil;
        const char* reason;
    } cases[] = {
        {"root writable by all", [&] { return ::chmod(root.c_str(), 0777) == 0; },
         "is writable by group or others (mode 0777)"},
        {"root writable by group", [&] { return ::chmod(root.c_str(), 0770) == 0; },
         "is writable by group or others (mode 0770)"},
        {"pipe folder writable by others",
         [&] { return ::mkdir(below.c_str(), 0700) == 0 && ::chmod(below.c_str(), 0703) == 0; },
         "is writable by group or others (mode 0703)"},
        {"pipe folder a link",
         [&] {
             return ::mkdir((root + "/elsewhere").c_str(), 0700) == 0 &&
                    ::symlink("elsewhere", below.c_str()) == 0;
         },
         "is not a folder"},
        {"pipe folder of another user",
         [&] {
             return ::geteuid() == 0 && ::mkdir(below.c_str(), 0700) == 0 &&
                    ::chown(below.c_str(), 65534, 65534) == 0;
         },
         "belongs to uid 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.spoil()) {
            std::printf("skipped '%s': cannot be arranged here\n", c.name);
        } else {
            Host host;
            EXPECT_FALSE(host.start());
            EXPECT_NE(host.lastError().find(c.reason), std::string::npos) << host.lastError();
            EXPECT_EQ(host.lastError().find('\n'), std::string::npos);
        }
        ::chmod(root.c_str(), 0700);
        std::error_code ignored;
        fs::remove_all(below, ignored);
        fs::remove_all(root + "/elsewhere", ignored);
    }
    // Put right, the same folder serves.
    Host host;
    EXPECT_TRUE(host.start()) << host.lastError();
    struct stat info;
    ASSERT_EQ(::stat(below.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(HostsimPosix, SocketPathTooLongIsSaidSo) {
    const std::string deep = pipes.folder() + "/" + std::string(120, 'd');
    ::setenv("HEXLUME_PIPE_DIR", deep.c_str(), 1);
    Host host;
    EXPECT_FALSE(host.start());
    EXPECT_NE(host.lastError().find("longer than the 107 bytes the OS allows"), std::string::npos)
        << host.lastError();
    ::setenv("HEXLUME_PIPE_DIR", pipes.folder().c_str(), 1);
}

// A client of another uid reaches the socket (its file access still as
// root) but is hung up on unanswered.
TEST_F(HostsimPosix, ClientsOfAnotherUserAreHungUpOn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    Host host;
    ASSERT_TRUE(host.start()) << host.lastError();
    const std::wstring wide = wellKnownPipeBase();
    std::string base(wide.begin(), wide.end());
    for (char& c : base) {
        if (c == '\\')
            c = '/';
    }
    const std::string folder = pipes.folder() + "/" + base.substr(base.find("Auravane"));
    sockaddr_un in{}, out{};
    in.sun_family = out.sun_family = AF_UNIX;
    std::snprintf(in.sun_path, sizeof in.sun_path, "%s_in", folder.c_str());
    std::snprintf(out.sun_path, sizeof out.sun_path, "%s_out", folder.c_str());
    const char id[] = ":pid:foreign";
    const uint8_t field[4] = {sizeof id, 0, 0, 0};

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here on: the parent has threads.
        char outcome = 'E';
        if (::setresuid(-1, 65534, -1) == 0) {
            ::setfsuid(0);
            const int inFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const int outFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            timeval wait{3, 0};
            ::setsockopt(outFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            if (::connect(inFd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0 &&
                ::connect(outFd, reinterpret_cast<sockaddr*>(&out), sizeof out) == 0) {
                ::send(inFd, field, sizeof field, MSG_NOSIGNAL);
                ::send(inFd, id, sizeof id, MSG_NOSIGNAL);
                char byte;
                const ssize_t got = ::recv(outFd, &byte, 1, 0);
                outcome = got == 0 ? 'C' : got > 0 ? 'A' : 'T';
            }
        }
        [[maybe_unused]] ssize_t ignored = ::write(report[1], &outcome, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char outcome = '?';
    EXPECT_EQ(::read(report[0], &outcome, 1), 1);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(outcome, 'C') << "E: no connection, A: answered, T: held open";
    for (const RecordedClientId& record : host.log().clientIds())
        EXPECT_NE(record.clientId, id);
    auto client = TestClient::connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->call(request("HexlumeGetDeviceCount")).get("result").asInt(), 3);
}

// Another process that opens sessions without end gets its share of the
// session bound, and this process's clients are still served.
TEST_F(HostsimPosix, ASessionFloodFromAnotherProcessLeavesOthersServed) {
    // The flooding child is forked before the host starts its threads: the
    // child of a threaded process can find a lock of the allocator held for
    // good (seen under the address sanitizer, whose allocator this runtime
    // does not prepare for a fork).
    int report[2], hold[2], go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(hold), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No threads but this one here; the ends stay open until the parent
        // lets go, then the process ends without tidying up.
        ::close(report[0]);
        ::close(hold[1]);
        ::close(go[1]);
        char start = 0;
        if (::read(go[0], &start, 1) != 1) {
            ::_exit(0);  // no host to flood
        }
        int made = 0;
        for (; made < 80; ++made) {
            const std::wstring name = requestClientPipeName(":pid:flood");
            if (name.empty())
                break;
            for (const wchar_t* suffix : {L"_out", L"_in", L"_callback"}) {
                auto* end = new PipeEnd;
                end->openClient(
                    name + suffix,
                    std::wstring(suffix) == L"_in" ? PipeAccess::Write : PipeAccess::Read, 2000);
            }
        }
        [[maybe_unused]] ssize_t ignored = ::write(report[1], &made, sizeof made);
        char byte;
        ignored = ::read(hold[0], &byte, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    ::close(go[0]);
    Host host;
    const bool started = host.start();
    if (started) {
        [[maybe_unused]] ssize_t ignored = ::write(go[1], "g", 1);
    }
    ::close(go[1]);
    if (!started) {
        ::close(hold[1]);
        ::close(report[0]);
        ::waitpid(child, nullptr, 0);
        FAIL() << host.lastError();
    }
    int made = -1;
    EXPECT_EQ(::read(report[0], &made, sizeof made), static_cast<ssize_t>(sizeof made));
    EXPECT_EQ(made, HostSettings{}.maxSessionsPerProcess);
    EXPECT_GT(host.connectionCounts().refusedSessions, 0u);

    const auto start = std::chrono::steady_clock::now();
    {
        auto client = TestClient::connect();
        ASSERT_TRUE(client) << "not served beside the flood";
        EXPECT_EQ(client->call(request("HexlumeGetDeviceCount")).get("result").asInt(), 3);
    }
    EXPECT_LT(elapsedMs(start), 1000);

    ::close(hold[1]);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Out of descriptors, accept fails over and over: the host backs off
// instead of spinning, and serves again once descriptors are free.
// Not under the sanitizers: their runtime needs descriptors of its own (it
// tests memory through a pipe), and without any it reports false faults.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_F(HostsimPosix, OutOfDescriptorsBacksOffAndRecovers) {
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer's runtime cannot work without descriptors";
    }
    Host host;
    ASSERT_TRUE(host.start()) << host.lastError();
    { ASSERT_TRUE(TestClient::connect()); }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const sdk::test::ProcessUsage before = sdk::test::processUsage();
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(before.descriptors + 120);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

    // Every descriptor taken but those of two waiting clients: the host's
    // accepts now fail at once, again and again.
    const auto start = sdk::test::processUsage();
    const std::uint64_t failuresBefore = host.connectionCounts().clientIds.acceptFailures;
    std::vector<int> filler;
    // Twice: descriptors that the host frees late (the first client's
    // session ending under load) must not leave room for its accepts.
    for (int round = 0; round < 2; ++round) {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            filler.push_back(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(round == 0 ? 300 : 0));
    }
    ASSERT_GE(filler.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        ::close(filler.back());
        filler.pop_back();
    }
    std::vector<std::unique_ptr<PipeEnd>> ends;
    for (int i = 0; i < 2; ++i) {
        auto end = std::make_unique<PipeEnd>();
        if (end->openClient(wellKnownPipeBase() + L"_out", PipeAccess::Read, 0) == 0)
            ends.push_back(std::move(end));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto held = sdk::test::processUsage();
    const std::uint64_t failures =
        host.connectionCounts().clientIds.acceptFailures - failuresBefore;
    EXPECT_LT(held.cpuMs - start.cpuMs, 200);
    // Two accept threads, each pausing 100 ms after a failure; dropping the
    // oldest waiting halves may have freed enough to stop them failing.
    EXPECT_GT(failures, 0u);
    EXPECT_LE(failures, 30u);
    std::printf(
        "[figures] out of descriptors: %zu ends held at a limit of %ld descriptors, "
        "%lld ms CPU in 1 s, %llu accept failures\n",
        ends.size(), static_cast<long>(tight.rlim_cur),
        static_cast<long long>(held.cpuMs - start.cpuMs),
        static_cast<unsigned long long>(failures));

    ends.clear();
    for (int fd : filler)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::unique_ptr<TestClient> client;
    // Within a second: the dead clients' halves must not stand in the way.
    const auto restored = std::chrono::steady_clock::now();
    while (!client && std::chrono::steady_clock::now() < deadline)
        client = TestClient::connect();
    EXPECT_LT(elapsedMs(restored), 1000);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->call(request("HexlumeGetDeviceCount")).get("result").asInt(), 3);
}

}  // namespace
}  // namespace sdk::hostsim::test

#endif
