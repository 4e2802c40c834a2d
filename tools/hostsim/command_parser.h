// The line commands of the host's command channel (stdin, script files).
#pragma once

#include <optional>
#include <string>

#include "hostsim/fault_plan.h"

namespace sdk::hostsim {

enum class CommandKind {
    Key,            // key <name|code> down|up [device=<index>]
    Unplug,         // unplug <index>
    Plug,           // plug <index>
    Sleep,          // sleep <ms>
    Notify,         // notify <text to the end of the line>
    Fault,          // fault <kind> [<ms>] [client=<n>] [method=<name>] [count=<n>|forever]
    ClearFaults,    // fault clear
    ClosePipes,     // close pipes <client>
    CloseCallback,  // close callback <client>
    Restart,        // restart [<ms down>]
    Status,         // status
    Quit,           // quit
};

struct Command {
    CommandKind kind = CommandKind::Quit;
    // Key: a key name of the profile, or a vendor key number.
    std::string key;
    bool pressed = false;
    // Key: the device by its profile index; -1: the first device with the key.
    // Unplug, Plug: the profile index.
    int device = -1;
    // Sleep, Restart: milliseconds. ClosePipes, CloseCallback: the client.
    int number = 0;
    // Notify: the raw text.
    std::string text;
    FaultRule fault;
};

struct ParsedCommand {
    // Empty for blank lines and comments, and on error.
    std::optional<Command> command;
    // Empty unless the line is not a valid command.
    std::string error;
};

ParsedCommand parseCommand(const std::string& line);

// The command summary shown by --help.
// `more` lists further commands (the executable's own) before the notes.
std::string commandHelp(const std::string& more = "");

}  // namespace sdk::hostsim
