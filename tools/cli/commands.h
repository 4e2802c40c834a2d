// The tool's commands: each runs after a successful handshake and returns
// the exit code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report.h"

namespace sdk::cli {

// The options a command accepts.
enum CommandOption {
    OptionHold = 1,      // --hold S
    OptionFor = 2,       // --for S
    OptionPriority = 4,  // --priority P
    OptionControl = 8,   // --control
};

struct Arguments {
    std::vector<std::string> positional;
    // --hold and --for: seconds to keep the connection; 0 until interrupted,
    // negative when not given.
    double seconds = -1;
    std::optional<int32_t> priority;
    bool control = false;
};

using CommandFunction = int (*)(Context& context, const Arguments& arguments);
// What is wrong with the arguments, or "" when nothing is; needs no host.
using CheckFunction = std::string (*)(const Arguments& arguments);

struct CommandEntry {
    const char* name;
    const char* synopsis;  // after "hexlume "
    const char* summary;   // one line for the overview
    const char* details;   // the rest of `hexlume NAME --help`
    CommandFunction run;
    int minArguments;
    int maxArguments;     // -1: no limit
    int options;          // CommandOption bits
    CheckFunction check;  // nullptr: any arguments
};

const std::vector<CommandEntry>& commandTable();
const CommandEntry* findCommand(const std::string& name);

int runDevices(Context& context, const Arguments& arguments);
int runInfo(Context& context, const Arguments& arguments);
int runPositions(Context& context, const Arguments& arguments);
int runKey(Context& context, const Arguments& arguments);
int runProperty(Context& context, const Arguments& arguments);
int runGet(Context& context, const Arguments& arguments);
int runSet(Context& context, const Arguments& arguments);
int runFill(Context& context, const Arguments& arguments);
int runWatch(Context& context, const Arguments& arguments);
int runPriority(Context& context, const Arguments& arguments);
int runControl(Context& context, const Arguments& arguments);

std::string checkGet(const Arguments& arguments);
std::string checkSet(const Arguments& arguments);
std::string checkFill(const Arguments& arguments);
std::string checkDevice(const Arguments& arguments);
std::string checkKey(const Arguments& arguments);
std::string checkProperty(const Arguments& arguments);
std::string checkPriority(const Arguments& arguments);
std::string checkControl(const Arguments& arguments);

// --priority and --control of set and fill, before their colors.
int applyStanding(Context& context, const Arguments& arguments);

// After a command that changed the host's state: the host forgets a client's
// colors, priority and control when it disconnects, so --hold keeps the
// connection for a while. Returns ExitUnreachable, reported, when the host
// goes away meanwhile.
int holdConnection(const Context& context, double seconds);

// Waits `seconds` (0: until interrupted) and watches the connection; false
// once the host has gone.
bool stayConnected(double seconds);
int reportLostHost(const Context& context, const std::string& what);

}  // namespace sdk::cli
