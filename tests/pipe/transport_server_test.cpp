// The server side that hosts build on: many clients, peer process ids,
// cancelled accepts, closing one client's pipe, stopping and serving again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "support/pipe_test_env.h"
#include "transport/binary_io.h"
#include "transport/pipe_stream.h"
#include "transport/server/pipe_server.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sdk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The clients in these tests are threads of this process, so this is the id that accept has to
// report for them.
std::uint32_t ownProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<std::uint32_t>(getpid());
#endif
}

// The closing zero byte is part of the message and counts in its size: "gone" makes 5 bytes.
Buffer textMessage(const std::string& text) {
    Buffer message(text.begin(), text.end());
    message.push_back(0);
    return message;
}

class ServerTest : public ::testing::Test {
  protected:
    const std::wstring name = test::testPipeName("server");
    test::PipeTestEnv pipes;
};

// Clients connect in no fixed order, so the host collects whatever arrives and the messages are
// counted at the end instead of being matched to a client by position.
TEST_F(ServerTest, ServesManyClientsAtOnceEachOnItsOwnConnection) {
    auto server = PipeServer::listen(name, PipeDirection::ServerReads);
    ASSERT_TRUE(server);
    constexpr int kClients = 8;
    std::vector<std::future<std::int32_t>> sent;
    for (int i = 0; i < kClients; ++i) {
        // `i` is captured by value because the loop goes on changing it while the threads run.
        sent.push_back(std::async(std::launch::async, [this, i] {
            auto stream = openOutputStream(name, 5000);
            if (!stream) {
                // Handed back as a code, so that the failed open is reported by the check on the
                // futures below.
                return kErrorFileNotFound;
            }
            const std::int32_t code =
                BinaryWriter(stream).write(textMessage("client " + std::to_string(i)), 5000);
            // Keep the pipe open until the host has read it.
            std::this_thread::sleep_for(300ms);
            return code;
        }));
    }
    std::vector<std::string> received;
    for (int i = 0; i < kClients; ++i) {
        // Starts at 0 for each client, so an accept that did not fill it in would fail the
        // comparison.
        std::uint32_t pid = 0;
        auto host = server->accept(5000, &pid);
        ASSERT_TRUE(host) << "client " << i;
        EXPECT_EQ(pid, ownProcessId());
        Buffer message;
        ASSERT_EQ(BinaryReader(host).read(message, 5000), kResultSuccess);
        // Keeps the zero byte at the end, which is why the expected text below has one as well.
        received.emplace_back(message.begin(), message.end());
    }
    for (auto& code : sent) {
        EXPECT_EQ(code.get(), kResultSuccess);
    }
    for (int i = 0; i < kClients; ++i) {
        // The zero is added as a string of length 1, because appending the literal "\0" would add
        // nothing. "client 3" becomes 9 characters.
        const std::string expected = "client " + std::to_string(i) + std::string(1, '\0');
        // Exactly one, so a message that is lost and one that is delivered twice both fail.
        EXPECT_EQ(std::count(received.begin(), received.end(), expected), 1) << i;
    }
}

TEST_F(ServerTest, AcceptTimesOutWithoutAClient) {
    auto server = PipeServer::listen(name, PipeDirection::ServerWrites);
    ASSERT_TRUE(server);
    const auto start = Clock::now();
    EXPECT_FALSE(server->accept(200));
    // The bound lies below the 200 ms asked for, to leave room for timer rounding. It rules out an
    // accept that gives up at once.
    EXPECT_GE(Clock::now() - start, 150ms);
}

TEST_F(ServerTest, CancelEndsAPendingAcceptAndEveryLaterOne) {
    auto server = PipeServer::listen(name, PipeDirection::ServerWrites);
    ASSERT_TRUE(server);
    // The future is declared after the server and so destroyed before it. Its destructor waits for
    // the thread, which uses `server` by reference.
    auto accepted = std::async(std::launch::async, [&] { return server->accept(0); });
    // Gives the thread time to get into accept, so that cancel meets a waiting call.
    std::this_thread::sleep_for(100ms);
    server->cancel();
    ASSERT_EQ(accepted.wait_for(3s), std::future_status::ready);
    EXPECT_FALSE(accepted.get());
    // Even with a client waiting, a cancelled server hands out nobody.
    auto client = openInputStream(name, 500);
    const auto start = Clock::now();
    EXPECT_FALSE(server->accept(5000));
    // Well under the 5 s passed to accept, which tells a refusal because of the cancel from an
    // ordinary time-out.
    EXPECT_LT(Clock::now() - start, 3s);
}

TEST_F(ServerTest, ClosingOneClientPipeLeavesTheOthersWorking) {
    auto server = PipeServer::listen(name, PipeDirection::ServerWrites);
    ASSERT_TRUE(server);
    // Opening does not need an accept to be running, so one thread can do both. Taking each client
    // before the next one opens makes clear which host stream belongs to which client.
    auto firstClient = openInputStream(name, 2000);
    auto first = server->accept(2000);
    auto secondClient = openInputStream(name, 2000);
    auto second = server->accept(2000);
    ASSERT_TRUE(firstClient && first && secondClient && second);

    first->close();
    Buffer message;
    EXPECT_NE(firstClient->read(message, 2000), kResultSuccess);
    EXPECT_TRUE(firstClient->isBroken());
    // The side that closed gets "not open" from its own stream, while the client at the other end
    // sees a broken pipe.
    EXPECT_EQ(first->write(textMessage("gone"), 1000), kResultNotOpen);

    // Sent after the first pipe was closed, so it shows that the close touched neither the other
    // connection nor its client.
    ASSERT_EQ(second->write(textMessage("still here"), 2000), kResultSuccess);
    ASSERT_EQ(secondClient->read(message, 2000), kResultSuccess);
    EXPECT_EQ(message, textMessage("still here"));
}

TEST_F(ServerTest, CloseFromAnotherThreadEndsABlockedRead) {
    auto server = PipeServer::listen(name, PipeDirection::ServerReads);
    ASSERT_TRUE(server);
    auto client = openOutputStream(name, 2000);
    auto host = server->accept(2000);
    ASSERT_TRUE(client && host);
    // Nothing is ever sent to this host, so only the close can end the read.
    auto read = std::async(std::launch::async, [&] {
        Buffer message;
        return host->read(message, 0);
    });
    // Lets the read start first. Otherwise the close could come before it, and no blocked read
    // would be tested.
    std::this_thread::sleep_for(100ms);
    host->close();
    ASSERT_EQ(read.wait_for(3s), std::future_status::ready);
    EXPECT_NE(read.get(), kResultSuccess);
    // The client did not close anything itself. It learns from its write that the other end has
    // gone, and is marked broken.
    const std::int32_t code = client->write(textMessage("x"), 2000);
    EXPECT_NE(code, kResultSuccess);
    EXPECT_TRUE(client->isBroken());
}

TEST_F(ServerTest, StreamsOutliveTheirServerAndTheNameCanBeServedAgain) {
    auto server = PipeServer::listen(name, PipeDirection::ServerWrites);
    ASSERT_TRUE(server);
    auto oldClient = openInputStream(name, 2000);
    auto oldHost = server->accept(2000);
    ASSERT_TRUE(oldClient && oldHost);
    // Ends the listening only. The accepted stream does not depend on the server object and is
    // used again further down.
    server.reset();
    // With the server gone the name must no longer open, even though a connection made through it
    // is still alive.
    EXPECT_FALSE(openInputStream(name, 500));

    server = PipeServer::listen(name, PipeDirection::ServerWrites);
    ASSERT_TRUE(server);
    auto newClient = openInputStream(name, 2000);
    auto newHost = server->accept(2000);
    ASSERT_TRUE(newClient && newHost);
    Buffer message;
    // The old pair is used while the new one is connected under the same name. Different texts
    // would show if the two connections were mixed up.
    ASSERT_EQ(oldHost->write(textMessage("old"), 2000), kResultSuccess);
    ASSERT_EQ(oldClient->read(message, 2000), kResultSuccess);
    EXPECT_EQ(message, textMessage("old"));
    ASSERT_EQ(newHost->write(textMessage("new"), 2000), kResultSuccess);
    ASSERT_EQ(newClient->read(message, 2000), kResultSuccess);
    EXPECT_EQ(message, textMessage("new"));
}

TEST_F(ServerTest, ServerStreamMovesOnlyInItsDirection) {
    // A server has one direction, so testing both takes two servers under different names.
    auto reading = PipeServer::listen(name + L"-r", PipeDirection::ServerReads);
    auto writing = PipeServer::listen(name + L"-w", PipeDirection::ServerWrites);
    ASSERT_TRUE(reading && writing);
    auto toHost = openOutputStream(name + L"-r", 2000);
    auto fromHost = openInputStream(name + L"-w", 2000);
    auto reader = reading->accept(2000);
    auto writer = writing->accept(2000);
    ASSERT_TRUE(toHost && fromHost && reader && writer);
    Buffer message;
    std::uint8_t byte = 0;
    // Both the framed and the raw calls are tried, since each has to check the direction itself or
    // pass through something that does.
    EXPECT_EQ(reader->write(textMessage("x"), 1000), kResultNotOpen);
    EXPECT_EQ(reader->writeRaw(&byte, 1, 1000), kResultNotOpen);
    EXPECT_EQ(writer->read(message, 1000), kResultNotOpen);
    EXPECT_EQ(writer->readRaw(&byte, 1, 1000), kResultNotOpen);
    // A call in the wrong direction is refused without harm to the connection, so the streams must
    // not count as broken.
    EXPECT_FALSE(reader->isBroken());
    EXPECT_FALSE(writer->isBroken());
}

}  // namespace
}  // namespace sdk
