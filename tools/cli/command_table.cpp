// Every command with its arguments and help text.
#include "commands.h"

namespace sdk::cli {

// The table is built on the first call and kept for the life of the process, and later calls
// return the same vector. Nothing changes it afterwards, so the entry pointers that findCommand
// hands out stay valid. The order of the entries is the order in which the overview lists them.
const std::vector<CommandEntry>& commandTable() {
    // Shared by set and fill, whose entries both carry the hold, priority and control bits. The
    // text is not derived from those bits: an option added to or dropped from the entries has to
    // be changed here by hand too.
    static const char* const kColorOptions =
        "  --hold S      keep the colors S seconds (0: until Ctrl-C). Without it\n"
        "                they last only while the command runs: the host drops a\n"
        "                client's colors when it disconnects\n"
        "  --priority P  set this client's layer priority (0 to 255) first\n"
        "  --control     take exclusive control of the lighting first\n";
    // An entry holds its details as a plain pointer, so the joined text needs a static string that
    // lives as long as the table. It has to be declared before the table, which takes its c_str().
    static const std::string setDetails =
        std::string(
            "Sets each LED to its color; LED is an LED id or a letter key, e.g.\n"
            "'hexlume set --hold 0 1=ff0000 A=00ff00'.\n") +
        kColorOptions;
    static const std::string fillDetails =
        std::string(
            "Sets every LED of device N, or of every device, to the color.\n"
            "Device N needs host protocol 3.\n") +
        kColorOptions;
    // The three numbers after the run function are the fewest and the most positional arguments
    // and the option bits. So get with 1, -1 takes one LED or more, and fill with 1, 2 takes
    // 'ff0000' or '0 ff0000'. main compares the counts first and calls the check after that, so a
    // check may rely on the minimum but not on more: for positions, checkDevice also runs with no
    // argument at all. An entry without a run function, as help is, is carried out by main itself.
    static const std::vector<CommandEntry> table = {
        {"devices", "devices", "list the devices the host manages",
         "Prints the host's version and one line per device: its index (what the\n"
         "other commands take as N), type, id, number of LEDs and model.\n",
         runDevices, 0, 0, 0, nullptr},
        {"info", "info N", "describe device N",
         "Prints everything the host tells about device N: model, id, type, layouts,\n"
         "capability mask, LED count and the channels of an LED controller.\n",
         runInfo, 1, 1, 0, checkDevice},
        {"positions", "positions [N]", "where each LED lies",
         "Prints the position of every LED, with the index of its device, or of\n"
         "device N only (both need host protocol 3 for the device): device, LED id,\n"
         "top, left, height and width.\n",
         runPositions, 0, 1, 0, checkDevice},
        {"key", "key LETTER", "the LED under a letter key",
         "Prints the LED id of the key with that letter (A to Z, either case).\n", runKey, 1, 1, 0,
         checkKey},
        {"property", "property bool|int32 N ID", "a property of device N",
         "Prints the value of a device property (needs host protocol 6). ID is a\n"
         "number, decimal or 0x hexadecimal: bool properties have bit 0x1000,\n"
         "int32 ones bit 0x2000, e.g. 'hexlume property int32 0 0x2001'.\n",
         runProperty, 3, 3, 0, checkProperty},
        {"get", "get LED...", "the lit colors of LEDs",
         "Prints LED=RRGGBB for each LED id given, as the host lights it now\n"
         "(needs host protocol 4).\n",
         runGet, 1, -1, 0, checkGet},
        {"set", "set [--hold S] [--priority P] [--control] LED=RRGGBB...", "set LED colors",
         setDetails.c_str(), runSet, 1, -1, OptionHold | OptionPriority | OptionControl, checkSet},
        {"fill", "fill [--hold S] [--priority P] [--control] [N] RRGGBB",
         "set every LED to one color", fillDetails.c_str(), runFill, 1, 2,
         OptionHold | OptionPriority | OptionControl, checkFill},
        {"watch", "watch [--for S]", "print key presses and device events",
         "Prints each key press (vendor key, down or up, device id) and each device\n"
         "that is connected or disconnected, one line each, until Ctrl-C. Ends with\n"
         "exit code 3 when the host goes away.\n"
         "Hosts below protocol 11 send key presses only, without the device.\n"
         "  --for S   stop after S seconds\n",
         runWatch, 0, 0, OptionFor, nullptr},
        {"priority", "priority [--hold S] P", "set this client's layer priority",
         "Sets the priority (0 to 255) of this client's colors against other\n"
         "clients' (needs host protocol 4). It belongs to this client's connection:\n"
         "without --hold it ends with the command, before any color is set. To set\n"
         "colors with a priority use 'hexlume set --priority P' or 'fill --priority P'.\n"
         "  --hold S  keep the connection open S seconds (0: until Ctrl-C)\n",
         runPriority, 1, 1, OptionHold, checkPriority},
        {"control", "control [--hold S] request", "take exclusive control",
         "Asks the host for exclusive control of the lighting. Control belongs to this\n"
         "client's connection and ends with it, so there is nothing to release from\n"
         "another command. To set colors under control use 'hexlume set --control'\n"
         "or 'fill --control'.\n"
         "  --hold S  keep the connection open S seconds (0: until Ctrl-C)\n",
         runControl, 1, 1, OptionHold, checkControl},
        {"help", "help [COMMAND]", "this overview, or a command's help", "", nullptr, 0, 1, 0,
         nullptr},
    };
    return table;
}

// Looks for the exact name, case included, and returns a pointer into the static table, which the
// caller must not free. An unknown name gives nullptr, and main turns that into a usage error. The
// help entry is found like the others, so a caller has to test run before calling it.
const CommandEntry* findCommand(const std::string& name) {
    for (const CommandEntry& entry : commandTable()) {
        if (name == entry.name)
            return &entry;
    }
    return nullptr;
}

}  // namespace sdk::cli
