// The RPC connection against a minimal host: creation, the client pipe name,
// request/reply exchanges and how failures break the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "support/pipe_test_env.h"
#include "support/pipe_test_host.h"
#include "support/wait_until.h"
#include "transport/pipe_stream.h"
#include "transport/rpc_connection.h"

namespace sdk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::PipeTestHost;
using test::waitUntil;
using test::widenAscii;

// A reply as `call` returns it: the host's terminating zero byte stays.
std::string withZero(const std::string& text) {
    // Adding the character keeps the zero as a real byte of the string. Adding the literal "\0"
    // would append nothing, because a C string ends at its first zero.
    return text + '\0';
}

class ConnectionTest : public ::testing::Test {
  protected:
    // Installs the lock right after creation, because a call on a connection without one returns
    // an empty string. Gives null when no connection could be made, which some tests expect.
    std::unique_ptr<IRpcConnection> connect() {
        auto connection = createRpcConnection(":pid:4242");
        if (connection) {
            connection->setCallLock(&callLock);
        }
        return connection;
    }

    test::PipeTestEnv pipes;
    // The connection is given the address of this lock. As a fixture member it outlives the
    // connections, which are locals of the test bodies.
    std::recursive_mutex callLock;
};

TEST_F(ConnectionTest, CallsGetTheirRepliesWithTheZeroByte) {
    PipeTestHost host;
    ASSERT_TRUE(host.start());
    auto connection = connect();
    ASSERT_TRUE(connection);
    // The host sees the id exactly as it was passed to createRpcConnection.
    EXPECT_EQ(host.clientId(), ":pid:4242");
    EXPECT_EQ(connection->call("first"), withZero("echo:first"));
    EXPECT_EQ(connection->call("{\"method\":\"x\"}"), withZero("echo:{\"method\":\"x\"}"));
    EXPECT_FALSE(connection->isBroken());
    EXPECT_FALSE(connection->hasNotificationHandler());
}

TEST_F(ConnectionTest, ReplyOfOnlyTheZeroByteIsOneCharacter) {
    PipeTestHost host;
    host.setResponder([](const std::string&) { return std::string(); });
    ASSERT_TRUE(host.start());
    auto connection = connect();
    ASSERT_TRUE(connection);
    // One zero character is a valid reply and must stay distinct from the empty string, which is
    // how call reports a failure.
    EXPECT_EQ(connection->call("anything"), std::string(1, '\0'));
}

// A reply handed over holds the bytes a copy would, the connection goes on
// answering after giving its block away, and a failed call hands over
// nothing, whatever the buffer held before.
TEST_F(ConnectionTest, HandedOverRepliesMatchCopiedOnes) {
    const std::string big(120000, 'b');
    // Held by pointer so that the host can be destroyed in the middle of the test while the
    // connection lives on.
    auto host = std::make_unique<PipeTestHost>();
    host->setResponder(
        [&](const std::string& request) { return request == "big" ? big : "echo:" + request; });
    ASSERT_TRUE(host->start());
    auto connection = connect();
    ASSERT_TRUE(connection);
    // Sends one request through callFrameInto and reads the reply by pointer and size, so zero
    // bytes inside it are kept. The caller supplies the reply buffer, which lets a test reuse one
    // that already holds data.
    auto handOver = [&](const std::string& request, FrameBuffer& reply) {
        FrameBuffer frame;
        frame.append(request.data(), request.size());
        connection->callFrameInto(frame, reply);
        return std::string(reinterpret_cast<const char*>(reply.payload()), reply.size());
    };
    // A large reply is followed by a small one in the same buffer, so a stale length or leftover
    // bytes would show. The copying calls in between check that the connection still has a working
    // buffer of its own. The second round repeats this with a new reply buffer.
    for (int round = 0; round < 2; ++round) {
        FrameBuffer reply;
        EXPECT_EQ(handOver("big", reply), withZero(big));
        EXPECT_EQ(handOver("small", reply), withZero("echo:small"));
        EXPECT_EQ(connection->call("copied"), withZero("echo:copied"));
        EXPECT_EQ(connection->call("big"), withZero(big));
    }
    FrameBuffer reply;
    // Fills the buffer with 120001 bytes first, so the failed call below has something to clear.
    EXPECT_EQ(handOver("big", reply), withZero(big));
    host.reset();
    EXPECT_EQ(handOver("gone", reply), "");
    EXPECT_TRUE(reply.empty());
    EXPECT_TRUE(connection->isBroken());
}

// Four threads share one connection and send 25 requests each, 100 in total. Every text is unique,
// such as "2/13", so a reply that went to the wrong thread counts as a mismatch.
TEST_F(ConnectionTest, ConcurrentCallsEachGetTheirOwnReply) {
    PipeTestHost host;
    ASSERT_TRUE(host.start());
    auto connection = connect();
    ASSERT_TRUE(connection);
    std::vector<std::future<int>> mismatches;
    for (int thread = 0; thread < 4; ++thread) {
        // The loop variable is captured by value because the loop changes it while the tasks run.
        // Everything else is shared by reference and lives until the tasks have been collected.
        mismatches.push_back(std::async(std::launch::async, [&, thread] {
            int wrong = 0;
            for (int i = 0; i < 25; ++i) {
                const std::string request = std::to_string(thread) + "/" + std::to_string(i);
                wrong += connection->call(request) != "echo:" + request + '\0';
            }
            return wrong;
        }));
    }
    for (auto& wrong : mismatches) {
        EXPECT_EQ(wrong.get(), 0);
    }
    EXPECT_EQ(host.requestCount(), 100);
}

// No host is started here. Creation has to give up at once instead of waiting for one to appear.
TEST_F(ConnectionTest, NoHostMeansNoConnectionAtOnce) {
    const auto start = Clock::now();
    EXPECT_FALSE(connect());
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(ConnectionTest, ClientPipeNameIsCheckedBeforeUse) {
    const std::string valid = "\\\\.\\pipe\\hexlume-test\\client";
    const struct {
        std::string answer;  // without the terminating zero byte
        bool accepted;
    } cases[] = {
        {valid, true},
        {"\\\\.\\pipe\\a b\\{c}-1_x.y", true},
        {"\\\\.\\pipe\\" + std::string(247, 'n'), true},  // 256 characters
        {"\\\\.\\pipe\\" + std::string(248, 'n'), false},
        {"", false},
        {"hexlume-test\\client", false},
        {"C:\\Users\\someone\\file", false},
        {"\\\\server\\pipe\\x", false},
        {"\\\\.\\pipe\\", false},
        {"\\\\.\\pipe\\a\\\\b", false},
        {"\\\\.\\pipe\\a\\", false},
        {"\\\\.\\pipe\\.\\x", false},
        {"\\\\.\\pipe\\..\\..\\x", false},
        {"\\\\.\\pipe\\a\\..", false},
        {"\\\\.\\pipe\\a/b", false},
        {"\\\\.\\pipe\\a:b", false},
        {"\\\\.\\pipe\\a*", false},
        {"\\\\.\\pipe\\a?", false},
        {"\\\\.\\pipe\\a\"b", false},
        {"\\\\.\\pipe\\a<b>", false},
        {"\\\\.\\pipe\\a|b", false},
        {"\\\\.\\pipe\\a\tb", false},
        {std::string("\\\\.\\pipe\\a\0b", 12), false},
        {"\\\\.\\pipe\\caf\xc3\xa9", false},
    };
    // Each answer gets its own host, which is destroyed at the end of the pass so that the next
    // one can start under the same name.
    for (const auto& c : cases) {
        SCOPED_TRACE("answer \"" + c.answer + "\"");
        PipeTestHost host;
        Buffer answer(c.answer.begin(), c.answer.end());
        answer.push_back(0);
        host.setNameAnswer(answer);
        ASSERT_TRUE(host.start());
        const std::wstring name = requestClientPipeName(":pid:1");
        if (c.accepted) {
            EXPECT_EQ(name, widenAscii(c.answer));
        } else {
            // An empty name is how requestClientPipeName reports a refusal.
            EXPECT_TRUE(name.empty());
        }
    }
}

TEST_F(ConnectionTest, RefusedNameGivesNoConnectionEvenWhenItsPipesExist) {
    // Both OSes could open these pipes: only the name check stops the client.
    const std::wstring refused = test::testPipeName("cli:ent");
    PipeTestHost host(refused);
    ASSERT_TRUE(host.start());
    EXPECT_FALSE(connect());
    // The host did receive the client's id, so the connection failed after the question was asked
    // and not for want of a host.
    EXPECT_EQ(host.clientId(), ":pid:4242");
    // Opening the pipe directly succeeds, which rules out a missing pipe as the reason for the
    // refusal.
    EXPECT_TRUE(openInputStream(refused + L"_callback", 1000));
}

// The responder sleeps 5600 ms, longer than a call is prepared to wait, so the reply comes too
// late. The 4500 ms bound shows that the call really waited and did not fail for some other reason
// at the start.
TEST_F(ConnectionTest, LateReplyBreaksTheConnectionForGood) {
    PipeTestHost host;
    host.setResponder([](const std::string& request) {
        std::this_thread::sleep_for(5600ms);
        return "echo:" + request;
    });
    ASSERT_TRUE(host.start());
    auto connection = connect();
    ASSERT_TRUE(connection);
    const auto start = Clock::now();
    EXPECT_EQ(connection->call("slow"), "");
    EXPECT_GE(Clock::now() - start, 4500ms);
    EXPECT_TRUE(connection->isBroken());

    // Once broken, the connection must fail at once and not sit through the timeout again.
    const auto again = Clock::now();
    EXPECT_EQ(connection->call("next"), "");
    EXPECT_LT(Clock::now() - again, 1s);
    // Leaves time for a stray second request to reach the host before the count is read.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(host.requestCount(), 1);  // the dropped pipes carried nothing more
    EXPECT_TRUE(connection->isBroken());
}

TEST_F(ConnectionTest, HostGoingAwayBreaksTheConnection) {
    auto host = std::make_unique<PipeTestHost>();
    ASSERT_TRUE(host->start());
    auto connection = connect();
    ASSERT_TRUE(connection);
    // Makes sure the client is attached before the host goes, so this tests losing a host and not
    // failing to find one.
    ASSERT_TRUE(host->waitForClient(5000));
    host.reset();
    EXPECT_EQ(connection->call("anyone?"), "");
    EXPECT_TRUE(connection->isBroken());
}

TEST_F(ConnectionTest, HostClosingOnlyTheCallbackPipeBreaksWhileCallsStillWork) {
    PipeTestHost host;
    ASSERT_TRUE(host.start());
    auto connection = connect();
    ASSERT_TRUE(connection);
    // The handler does nothing but is not empty, so it starts the channel whose reader notices
    // that the callback pipe was closed.
    connection->setNotificationHandler([](const std::string&) {});
    ASSERT_TRUE(host.waitForClient(5000));
    host.callback()->close();
    // The reader notices the closed pipe on its own thread, so the flag is polled rather than
    // checked once.
    EXPECT_TRUE(waitUntil([&] { return connection->isBroken(); }, 5000ms));
    EXPECT_EQ(connection->call("still"), withZero("echo:still"));
    // A call that succeeds does not clear the broken flag.
    EXPECT_TRUE(connection->isBroken());
}

TEST_F(ConnectionTest, CallWithoutALockFailsInsteadOfRacing) {
    PipeTestHost host;
    ASSERT_TRUE(host.start());
    auto connection = createRpcConnection(":pid:1");
    ASSERT_TRUE(connection);
    // The missing lock fails only this call. The connection is not broken by it and answers as
    // soon as a lock is set.
    EXPECT_EQ(connection->call("x"), "");
    connection->setCallLock(&callLock);
    EXPECT_EQ(connection->call("x"), withZero("echo:x"));
}

}  // namespace
}  // namespace sdk
