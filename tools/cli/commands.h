// The tool's commands: each runs after a successful handshake and returns
// the exit code.
#pragma once

#include <string>
#include <vector>

#include "report.h"

namespace sdk::cli {

struct Arguments {
    std::vector<std::string> positional;
    // --hold and --for: seconds to keep the connection; 0 until interrupted,
    // negative when not given.
    double seconds = -1;
};

using CommandFunction = int (*)(Context& context, const Arguments& arguments);

struct CommandEntry {
    const char* name;
    const char* synopsis;  // after "hexlume "
    const char* summary;   // one line for the overview
    const char* details;   // the rest of `hexlume NAME --help`
    CommandFunction run;
    int minArguments;
    int maxArguments;        // -1: no limit
    const char* timeOption;  // "--hold", "--for" or nullptr
};

const std::vector<CommandEntry>& commandTable();
const CommandEntry* findCommand(const std::string& name);

int runDevices(Context& context, const Arguments& arguments);
int runInfo(Context& context, const Arguments& arguments);
int runPositions(Context& context, const Arguments& arguments);
int runKey(Context& context, const Arguments& arguments);
int runGet(Context& context, const Arguments& arguments);
int runSet(Context& context, const Arguments& arguments);
int runFill(Context& context, const Arguments& arguments);
int runWatch(Context& context, const Arguments& arguments);
int runPriority(Context& context, const Arguments& arguments);
int runControl(Context& context, const Arguments& arguments);

// After a command that changed the host's state: the host forgets a client's
// colours, priority and control when it disconnects, so --hold keeps the
// connection for a while.
void holdConnection(const Context& context, double seconds);

}  // namespace sdk::cli
