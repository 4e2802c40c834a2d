/*
 * Turns one line of text into a Command, or into an error message that names the verb at fault.
 * The line is split into words, the first word selects a branch, and that branch checks the word
 * count and converts the numbers; fault lines have their own parser because they take options.
 * Each branch ends in ok or fail, so a result holds a command or an error, and a blank or comment
 * line yields neither. Nothing is carried out here and no state is kept between lines.
 */
#include "hostsim/command_parser.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace sdk::hostsim {
namespace {

// Splits at whitespace, so runs of blanks vanish and no word is ever empty. Text whose spacing
// matters has to be cut from the line itself, as notify does.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    std::string word;
    while (in >> word)
        result.push_back(word);
    return result;
}

// Decimal, or hexadecimal with 0x; the whole word must be the number.
bool toInt(const std::string& word, int& value) {
    // An empty word can come from "device=" with nothing after it. strtol would stop at once on
    // the terminating zero, and the test below would take that for the number 0.
    if (word.empty())
        return false;
    char* end = nullptr;
    // Base 0 picks the base from the prefix: "30" and "0x1E" both give 30, and a leading 0 means
    // octal, so "010" gives 8.
    const long parsed = std::strtol(word.c_str(), &end, 0);
    // The lower bound is written as a subtraction because 2147483648 does not fit a 32-bit long.
    if (*end != '\0' || parsed < -2147483647L - 1 || parsed > 2147483647L)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool toCount(const std::string& word, int& value) {
    // A negative number is already stored in value when this returns false. Callers answer with
    // fail, which drops the half-filled command.
    return toInt(word, value) && value >= 0;
}

ParsedCommand fail(const std::string& message) {
    return ParsedCommand{std::nullopt, message};
}

ParsedCommand ok(const Command& command) {
    return ParsedCommand{command, {}};
}

// Expects the words of the whole line, with "fault" at index 0 and the kind at index 1. Options
// may come in any order, and a repeated one overrides the earlier: "count=2 count=5" arms 5.
ParsedCommand parseFault(const std::vector<std::string>& w) {
    if (w.size() < 2)
        return fail("fault: kind missing");
    Command command;
    if (w[1] == "clear") {
        if (w.size() != 2)
            return fail("fault clear: takes nothing more");
        command.kind = CommandKind::ClearFaults;
        return ok(command);
    }
    const std::optional<FaultKind> kind = faultKindFromName(w[1]);
    if (!kind)
        return fail("fault: unknown kind '" + w[1] + "'");
    command.kind = CommandKind::Fault;
    command.fault.kind = *kind;
    size_t next = 2;
    // Only delay has a positional argument, so its options begin one word later. In "fault delay
    // 250 client=2" the loop starts at index 3.
    if (*kind == FaultKind::Delay) {
        if (w.size() < 3 || !toCount(w[2], command.fault.delayMs)) {
            return fail("fault delay: milliseconds missing");
        }
        next = 3;
    }
    for (size_t i = next; i < w.size(); ++i) {
        const std::string& option = w[i];
        // Splits at the first "=", so a value may contain further ones. Without any, eq is npos
        // and name becomes the whole word, which the check below refuses along with an empty
        // value.
        const size_t eq = option.find('=');
        const std::string name = option.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
        if (eq == std::string::npos || value.empty()) {
            return fail("fault: expected name=value, got '" + option + "'");
        }
        if (name == "client") {
            if (!toCount(value, command.fault.client))
                return fail("fault: bad client");
        } else if (name == "method") {
            command.fault.method = value;
        } else if (name == "count") {
            // The word is tested before the number because kForever is a marker rather than a
            // count a user can type. Zero is refused, since such a rule would be armed for no
            // reply at all.
            if (value == "forever") {
                command.fault.count = kForever;
            } else if (!toCount(value, command.fault.count) || command.fault.count == 0) {
                return fail("fault: count must be a positive number or forever");
            }
        } else {
            return fail("fault: unknown option '" + name + "'");
        }
    }
    // Checked after the loop so that the order of the options does not matter. An explicit
    // client=0 passes, because 0 stands for no particular client.
    if (isClientIdFault(*kind) && (command.fault.client != 0 || !command.fault.method.empty())) {
        return fail("fault: client id faults take only count=");
    }
    return ok(command);
}

}  // namespace

ParsedCommand parseCommand(const std::string& rawLine) {
    std::string line = rawLine;
    // Lines from a file with CRLF endings keep the "\r" after a split at "\n". Splitting into
    // words would swallow it, but notify would send it along.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::vector<std::string> w = words(line);
    // Reading the first character is valid because words yields no empty strings. Blanks before
    // the "#" do not matter.
    if (w.empty() || w[0][0] == '#')
        return {};

    Command command;
    const std::string& verb = w[0];
    if (verb == "notify") {
        command.kind = CommandKind::Notify;
        // Only blanks can precede the verb, so the first match is the verb itself. One separator
        // is skipped and the rest kept: for "notify hi" start is 6 and the text begins at 7, while
        // a second blank would become part of the text. A bare "notify" gives an empty text.
        const size_t start = line.find("notify") + 6;
        command.text = start < line.size() ? line.substr(start + 1) : "";
        return ok(command);
    }
    if (verb == "key") {
        if (w.size() < 3 || w.size() > 4)
            return fail("key: expected key <name> down|up");
        command.kind = CommandKind::Key;
        command.key = w[1];
        if (w[2] == "down") {
            command.pressed = true;
        } else if (w[2] != "up") {
            return fail("key: expected down or up, got '" + w[2] + "'");
        }
        if (w.size() == 4) {
            // rfind with position 0 tests for the prefix alone, and 7 is its length. toCount
            // refuses negatives, so device stays -1 only when the option is left out.
            if (w[3].rfind("device=", 0) != 0 || !toCount(w[3].substr(7), command.device)) {
                return fail("key: expected device=<index>");
            }
        }
        return ok(command);
    }
    if (verb == "unplug" || verb == "plug") {
        command.kind = verb == "plug" ? CommandKind::Plug : CommandKind::Unplug;
        if (w.size() != 2 || !toCount(w[1], command.device)) {
            return fail(verb + ": expected a device index");
        }
        return ok(command);
    }
    if (verb == "sleep") {
        command.kind = CommandKind::Sleep;
        if (w.size() != 2 || !toCount(w[1], command.number))
            return fail("sleep: expected ms");
        return ok(command);
    }
    if (verb == "fault")
        return parseFault(w);
    if (verb == "close") {
        // Clients are numbered from 1, so 0 can never name one.
        if (w.size() != 3 || (w[1] != "pipes" && w[1] != "callback") ||
            !toCount(w[2], command.number) || command.number == 0) {
            return fail("close: expected close pipes|callback <client>");
        }
        command.kind = w[1] == "pipes" ? CommandKind::ClosePipes : CommandKind::CloseCallback;
        return ok(command);
    }
    if (verb == "restart") {
        command.kind = CommandKind::Restart;
        // Without an argument number keeps its default of 0, a restart with no time down.
        if (w.size() > 2 || (w.size() == 2 && !toCount(w[1], command.number))) {
            return fail("restart: expected restart [ms]");
        }
        return ok(command);
    }
    if (verb == "status" || verb == "quit") {
        if (w.size() != 1)
            return fail(verb + ": takes nothing more");
        command.kind = verb == "status" ? CommandKind::Status : CommandKind::Quit;
        return ok(command);
    }
    return fail("unknown command '" + verb + "'");
}

// The text is written by hand and not derived from the parser, so a new verb, option or fault kind
// has to be added here as well.
std::string commandHelp(const std::string& more) {
    return std::string(
               "Commands (one per line; blank lines and lines starting with # are ignored):\n"
               "  key <name|code> down|up [device=<i>]\n"
               "                          key notification {\"eventId\":2,...}; <name> is a key\n"
               "                          of the profile (A, Esc, F1, Space, Num0, ...), <code>\n"
               "                          a vendor key number; from the first listed device\n"
               "                          with that key, or from profile device <i>\n"
               "  unplug <i> | plug <i>   device of profile index <i> leaves or rejoins the\n"
               "                          device list; {\"eventId\":1,...} goes out\n"
               "  notify <text>           send the rest of the line as it is\n"
               "  sleep <ms>              pause the command channel\n"
               "  fault <kind> [<ms>] [client=<n>] [method=<name>] [count=<n>|forever]\n"
               "                          arm a fault for the next <n> matching replies\n"
               "                          (default 1; client and method default to any):\n"
               "      delay <ms>          send the reply <ms> late\n"
               "      drop                send no reply\n"
               "      nonjson             reply \"garbage, not JSON\"\n"
               "      empty               reply with a frame of length 0\n"
               "      zerobyte            reply with the terminating zero byte alone\n"
               "      hugelength          send a bare length field of 0xFFFFFFF0\n"
               "      closepipes          close the client's request and reply pipes\n"
               "      closecallback       close the client's \"_callback\" pipe, then reply\n"
               "      clientid-zerobyte   answer the next client id with a single zero byte\n"
               "      clientid-silent     never answer the next client id\n"
               "                          (a faulted request is still carried out)\n"
               "  fault clear             forget every armed fault\n"
               "  close pipes <n>         close client <n>'s request and reply pipes now\n"
               "  close callback <n>      close client <n>'s \"_callback\" pipe now\n"
               "  restart [<ms>]          stop the whole host (every pipe closes), stay down\n"
               "                          <ms>, start afresh with the same settings\n"
               "  status                  print devices, clients, connection counts and armed\n"
               "                          faults\n"
               "  quit                    stop the host and exit\n") +
           more + "Clients are numbered from 1 in the order they connect.\n";
}

}  // namespace sdk::hostsim
