// The command channel carried out on a running host.
#include <sstream>

#include "hostsim/command_runner.h"
#include "hostsim_test_client.h"

namespace sdk::hostsim::test {
namespace {

// Feeds command lines to a running host and checks the text they print, the host's state and what
// a connected client receives. run() parses a line, executes the command and returns its output,
// keeping the outcome in lastOutcome for tests that need it. The interrupted flag goes to the
// runner with each command, so a test can cut a sleep short.
class HostsimCommandRunner : public HostFixture {
  protected:
    std::string run(const std::string& line) {
        const ParsedCommand parsed = parseCommand(line);
        EXPECT_TRUE(parsed.command) << line << ": " << parsed.error;
        std::ostringstream out;
        // EXPECT_TRUE above does not end the function, so a line that failed to parse must not be
        // dereferenced here. It yields "" and leaves lastOutcome as it was.
        if (parsed.command) {
            lastOutcome = runCommand(host, *parsed.command, out, interrupted);
        }
        return out.str();
    }
    std::atomic<bool> interrupted{false};
    CommandOutcome lastOutcome = CommandOutcome::Continue;
};

TEST_F(HostsimCommandRunner, KeysDevicesAndRawNotificationsGoOut) {
    auto client = connect();
    ASSERT_TRUE(client);
    ASSERT_EQ(client->call(request("HexlumeRegisterKeypressCallback")).get("errorCode").asInt(), 0);
    client->listen();

    EXPECT_EQ(run("key A down"), "key: sent to 1 client\n");
    EXPECT_EQ(run("key 0x50 up"), "key: sent to 1 client\n");
    EXPECT_EQ(run("key Nope down"), "key: no listed device has key 'Nope'\n");
    EXPECT_EQ(run("unplug 1"), "unplug 1: done\n");
    EXPECT_EQ(run("unplug 1"), "unplug 1: no such device, or already so\n");
    EXPECT_EQ(run("notify {\"eventId\":9}"), "notify: sent to 1 client\n");

    // One fragment for each command that sends something, in sending order; 0x50 arrives as 80.
    // The refused key and the second unplug have no entry, so a notification from either would
    // shift the sequence and fail the test.
    const char* expected[] = {"\"vendorKey\":4", "\"vendorKey\":80", "\"isConnected\":false",
                              "{\"eventId\":9}"};
    for (const char* fragment : expected) {
        std::string text;
        ASSERT_TRUE(client->nextNotification(text, 3000)) << fragment;
        EXPECT_NE(text.find(fragment), std::string::npos) << text;
    }
    EXPECT_FALSE(host.isPlugged(1));
    EXPECT_NE(run("status").find("[unplugged]"), std::string::npos);
}

TEST_F(HostsimCommandRunner, KeyRefusalsSayWhy) {
    // The device=2 case below needs this device unplugged beforehand.
    ASSERT_TRUE(host.unplug(2));
    const struct {
        const char* line;
        const char* said;
    } cases[] = {
        {"key A down device=5", "key: no device 5 (the profile has 3 devices)\n"},
        {"key A down device=1", "key: device 1 has no key 'A'\n"},
        {"key A down device=2", "key: device 2 is unplugged\n"},
        {"key Nope down", "key: no listed device has key 'Nope'\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.line), c.said) << c.line;
}

TEST_F(HostsimCommandRunner, StatusCountsSessionsAndRefusals) {
    auto client = connect();
    ASSERT_TRUE(client);
    // The run in the failure message is evaluated only on failure, so it prints a newer status
    // than the one searched.
    EXPECT_NE(run("status").find("connections: 1 of 64 sessions, 0 \"_in\" and 0 \"_out\" "
                                 "halves waiting; refused 0 sessions"),
              std::string::npos)
        << run("status");
}

TEST_F(HostsimCommandRunner, FaultsAreArmedAndCleared) {
    run("fault delay 250 client=3 method=HexlumeGetDeviceCount count=forever");
    run("fault clientid-silent");
    const auto rules = host.faults().rules();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].kind, FaultKind::Delay);
    EXPECT_EQ(rules[0].delayMs, 250);
    EXPECT_EQ(rules[0].client, 3);
    EXPECT_EQ(rules[0].count, kForever);
    EXPECT_NE(run("status").find("fault delay 250 ms client=3 method=HexlumeGetDeviceCount "
                                 "count=forever"),
              std::string::npos);
    run("fault clear");
    EXPECT_TRUE(host.faults().rules().empty());
}

TEST_F(HostsimCommandRunner, CloseRestartAndQuit) {
    auto client = connect();
    ASSERT_TRUE(client);
    // Proves the connection works first, so that the empty reply after the close can be put down
    // to the close.
    ASSERT_FALSE(client->callRaw(request("HexlumeGetDeviceCount")).empty());
    EXPECT_EQ(run("close pipes 1"), "close pipes 1: done\n");
    EXPECT_EQ(run("close pipes 1"), "close pipes 1: no such client, or already closed\n");
    EXPECT_EQ(client->callRaw(request("HexlumeGetDeviceCount")), "");

    EXPECT_EQ(run("restart 50"), "restarting\n");
    EXPECT_TRUE(host.isRunning());
    EXPECT_TRUE(connect());

    // Holds the outcome of the latest command, here the restart, which must not end the command
    // loop as quit does.
    EXPECT_EQ(lastOutcome, CommandOutcome::Continue);
    run("quit");
    EXPECT_EQ(lastOutcome, CommandOutcome::Quit);
}

TEST_F(HostsimCommandRunner, SleepEndsEarlyWhenInterrupted) {
    // Raised before the command starts, so the 60000 ms sleep must return almost at once.
    interrupted = true;
    const auto start = std::chrono::steady_clock::now();
    run("sleep 60000");
    EXPECT_LT(elapsedMs(start), 2000);
}

}  // namespace
}  // namespace sdk::hostsim::test
