// The host simulator's command channel: what each line means.
#include <gtest/gtest.h>

#include "hostsim/command_parser.h"

namespace sdk::hostsim {
namespace {

// Checks that the line was accepted and hands back the command. On failure it returns a default
// Command instead of reading an empty optional, so the test reports the line and goes on.
Command parsed(const std::string& line) {
    const ParsedCommand result = parseCommand(line);
    EXPECT_EQ(result.error, "") << line;
    EXPECT_TRUE(result.command.has_value()) << line;
    return result.command.value_or(Command{});
}

// A key is kept as text, whether a name or a number such as 0x04, and is not converted here. The
// device stays at -1 when none is given.
TEST(HostsimCommands, KeyEvents) {
    Command c = parsed("key A down");
    EXPECT_EQ(c.kind, CommandKind::Key);
    EXPECT_EQ(c.key, "A");
    EXPECT_TRUE(c.pressed);
    EXPECT_EQ(c.device, -1);

    // Leading blanks and a trailing carriage return are dropped, so a line ended in the Windows
    // way parses like any other.
    c = parsed("  key 0x04 up device=2\r");
    EXPECT_EQ(c.key, "0x04");
    EXPECT_FALSE(c.pressed);
    EXPECT_EQ(c.device, 2);
}

TEST(HostsimCommands, DeviceSleepRestartAndClose) {
    // The argument of plug and unplug lands in device, and that of sleep, restart and close in
    // number. The field a command does not use keeps its default, -1 for device and 0 for number,
    // so a bare restart reads as 0.
    struct Case {
        const char* line;
        CommandKind kind;
        int device;
        int number;
    };
    const Case cases[] = {
        {"unplug 2", CommandKind::Unplug, 2, 0},
        {"plug 0", CommandKind::Plug, 0, 0},
        {"sleep 100", CommandKind::Sleep, -1, 100},
        {"restart", CommandKind::Restart, -1, 0},
        {"restart 1500", CommandKind::Restart, -1, 1500},
        {"close pipes 3", CommandKind::ClosePipes, -1, 3},
        {"close callback 1", CommandKind::CloseCallback, -1, 1},
        {"status", CommandKind::Status, -1, 0},
        {"quit", CommandKind::Quit, -1, 0},
    };
    for (const Case& c : cases) {
        const Command command = parsed(c.line);
        EXPECT_EQ(command.kind, c.kind) << c.line;
        EXPECT_EQ(command.device, c.device) << c.line;
        EXPECT_EQ(command.number, c.number) << c.line;
    }
}

// Only the single blank after the word is removed. Two blanks leave one in the text, and blanks
// inside the payload survive. A bare notify is valid and carries an empty text.
TEST(HostsimCommands, NotifyKeepsTheRestOfTheLineAsItIs) {
    EXPECT_EQ(parsed("notify {\"eventId\": 5,  \"x\":1}").text, "{\"eventId\": 5,  \"x\":1}");
    EXPECT_EQ(parsed("notify  two spaces").text, " two spaces");
    const Command empty = parsed("notify");
    EXPECT_EQ(empty.kind, CommandKind::Notify);
    EXPECT_EQ(empty.text, "");
}

// Only the delay time is positional; client, method and count are written as name=value.
TEST(HostsimCommands, Faults) {
    Command c = parsed("fault delay 6000 client=2 method=HexlumeGetDeviceCount count=3");
    EXPECT_EQ(c.kind, CommandKind::Fault);
    EXPECT_EQ(c.fault.kind, FaultKind::Delay);
    EXPECT_EQ(c.fault.delayMs, 6000);
    EXPECT_EQ(c.fault.client, 2);
    EXPECT_EQ(c.fault.method, "HexlumeGetDeviceCount");
    EXPECT_EQ(c.fault.count, 3);

    // Without options a fault has client 0 and an empty method, which the fault plan treats as
    // matching every client and method, and it fires once.
    c = parsed("fault drop count=forever");
    EXPECT_EQ(c.fault.kind, FaultKind::Drop);
    EXPECT_EQ(c.fault.count, kForever);
    EXPECT_EQ(c.fault.client, 0);
    EXPECT_EQ(c.fault.method, "");

    c = parsed("fault clientid-silent");
    EXPECT_EQ(c.fault.kind, FaultKind::ClientIdSilent);
    EXPECT_EQ(c.fault.count, 1);

    EXPECT_EQ(parsed("fault clear").kind, CommandKind::ClearFaults);
}

// Neither a command nor an error comes back here. A caller must therefore look at the error before
// treating a missing command as a refusal.
TEST(HostsimCommands, BlankLinesAndCommentsAreNothing) {
    for (const char* line : {"", "   ", "# a comment", "  # indented", "\r"}) {
        const ParsedCommand result = parseCommand(line);
        EXPECT_FALSE(result.command) << line;
        EXPECT_EQ(result.error, "") << line;
    }
}

// Values that have a meaning inside the program are still refused as input: "unplug -1" cannot
// stand for no device, and "count=-2" or "count=0" is not a way to write forever. A clientid fault
// takes no client filter, and extra words are errors rather than ignored.
TEST(HostsimCommands, MalformedLinesAreRefusedWithAReason) {
    for (const char* line : {
             "jump",
             "key A",
             "key A sideways",
             "key A down device=x",
             "key A down 2",
             "unplug",
             "unplug two",
             "unplug -1",
             "sleep",
             "sleep 1 2",
             "fault",
             "fault explode",
             "fault delay",
             "fault delay soon",
             "fault drop count=0",
             "fault drop count=-2",
             "fault drop client",
             "fault drop color=red",
             "fault clientid-zerobyte client=1",
             "fault clear now",
             "close pipes",
             "close pipes 0",
             "close door 1",
             "restart later",
             "quit now",
         }) {
        const ParsedCommand result = parseCommand(line);
        EXPECT_FALSE(result.command) << line;
        EXPECT_NE(result.error, "") << line;
    }
}

}  // namespace
}  // namespace sdk::hostsim
