// Every command with its arguments and help text.
#include "commands.h"

namespace sdk::cli {

const std::vector<CommandEntry>& commandTable() {
    static const std::vector<CommandEntry> table = {
        {"devices", "devices", "list the devices the host manages",
         "Prints the host's version and one line per device: its index (what the\n"
         "other commands take as N), type, id, number of LEDs and model.\n",
         runDevices, 0, 0, nullptr},
        {"info", "info N", "describe device N",
         "Prints everything the host tells about device N: model, id, type, layouts,\n"
         "capability mask, LED count and the channels of an LED controller.\n",
         runInfo, 1, 1, nullptr},
        {"positions", "positions [N]", "where each LED lies",
         "Prints the position of every LED of every device, or of device N only\n"
         "(needs host protocol 3): LED id, top, left, height and width.\n",
         runPositions, 0, 1, nullptr},
        {"key", "key LETTER", "the LED under a letter key",
         "Prints the LED id of the key with that letter (A to Z, either case).\n", runKey, 1, 1,
         nullptr},
        {"get", "get LED...", "the lit colours of LEDs",
         "Prints LED=RRGGBB for each LED id given, as the host lights it now\n"
         "(needs host protocol 4).\n",
         runGet, 1, -1, nullptr},
        {"set", "set [--hold S] LED=RRGGBB...", "set LED colours",
         "Sets each LED to its colour, e.g. 'hexlume set 1=ff0000 2=00ff00'.\n"
         "  --hold S  keep the connection open S seconds (0: until Ctrl-C); the host\n"
         "            drops a client's colours when it disconnects\n",
         runSet, 1, -1, "--hold"},
        {"fill", "fill [--hold S] [N] RRGGBB", "set every LED to one colour",
         "Sets every LED of device N, or of every device, to the colour.\n"
         "Device N needs host protocol 3.\n"
         "  --hold S  keep the connection open S seconds (0: until Ctrl-C)\n",
         runFill, 1, 2, "--hold"},
        {"watch", "watch [--for S]", "print key presses and device events",
         "Prints each key press (vendor key, down or up, device id) and each device\n"
         "that is connected or disconnected, one line each, until Ctrl-C.\n"
         "Hosts below protocol 11 send key presses only, without the device.\n"
         "  --for S   stop after S seconds\n",
         runWatch, 0, 0, "--for"},
        {"priority", "priority [--hold S] P", "set this client's layer priority",
         "Sets the priority (0 to 255) of this client's colours against other\n"
         "clients' (needs host protocol 4).\n"
         "  --hold S  keep the connection open S seconds (0: until Ctrl-C)\n",
         runPriority, 1, 1, "--hold"},
        {"control", "control [--hold S] request|release", "take or give back control",
         "Asks the host for exclusive control of the lighting, or gives it back\n"
         "(release needs host protocol 2). Control ends when the client disconnects.\n"
         "  --hold S  keep the connection open S seconds (0: until Ctrl-C)\n",
         runControl, 1, 1, "--hold"},
    };
    return table;
}

const CommandEntry* findCommand(const std::string& name) {
    for (const CommandEntry& entry : commandTable()) {
        if (name == entry.name)
            return &entry;
    }
    return nullptr;
}

}  // namespace sdk::cli
