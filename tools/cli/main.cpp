// hexlume: the lighting host's devices and colors from the command line,
// through the library's public interface only.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "interrupt.h"

namespace {

using namespace sdk::cli;

void printOverview() {
    std::printf(
        "Usage: hexlume [--json] COMMAND [ARGUMENTS]\n"
        "       hexlume help [COMMAND], hexlume COMMAND --help, hexlume --version\n"
        "\n"
        "Shows and sets the lighting of the devices that the lighting host service\n"
        "on this machine manages.\n"
        "\n"
        "Commands:\n");
    // The command list comes from the table, so a new entry appears here without further work.
    for (const CommandEntry& entry : commandTable())
        std::printf("  %-36s %s\n", entry.synopsis, entry.summary);
    std::printf(
        "\n"
        "Options:\n"
        "  --json      machine-readable output: one JSON document per line on stdout,\n"
        "              errors included\n"
        "  -h, --help  this text; after a command, that command's help\n"
        "  --version   the tool's version and protocol\n"
        "Options that take a value take it as '--hold 5' or '--hold=5'.\n"
        "\n"
        "The host forgets a client's colors, priority and control when it\n"
        "disconnects: what set and fill light lasts only while they run, unless\n"
        "--hold keeps them connected.\n"
        "On Linux the host's sockets are looked up below $HEXLUME_PIPE_DIR, else\n"
        "$XDG_RUNTIME_DIR/hexlume, else /tmp/hexlume-UID; the host must use the same.\n"
        "\n"
        "%s",
        kExitCodeTable);
}

void printCommandHelp(const CommandEntry& entry) {
    std::printf("Usage: hexlume [--json] %s\n\n%s\n%s", entry.synopsis, entry.details,
                kExitCodeTable);
}

int printVersion(bool json) {
    if (json) {
        JsonOut out;
        out.beginObject().key("version").value(HEXLUME_VERSION);
        out.key("protocol").value(static_cast<int32_t>(HEXLUME_PROTOCOL_VERSION)).endObject();
        printJson(out);
    } else {
        std::printf("hexlume %s (protocol %d)\n", HEXLUME_VERSION, HEXLUME_PROTOCOL_VERSION);
    }
    return ExitSuccess;
}

struct OptionName {
    const char* name;
    int bit;
    bool takesValue;
};

// takesValue must agree with the test in main that decides whether an option uses up the next
// argument.
const OptionName kOptions[] = {
    {"--hold", OptionHold, true},
    {"--for", OptionFor, true},
    {"--priority", OptionPriority, true},
    {"--control", OptionControl, false},
};

// One option of the command; ExitSuccess or the usage error's code.
int readOption(const CommandEntry& entry, const std::string& name, const char* value,
               Arguments& arguments) {
    const OptionName* option = nullptr;
    for (const OptionName& candidate : kOptions) {
        if (name == candidate.name)
            option = &candidate;
    }
    // A known option is refused as well when the command lacks its bit: watch takes --for but not
    // --hold.
    if (!option || (entry.options & option->bit) == 0)
        return reportUsage(std::string(entry.name) + " has no option '" + name + "'");
    if (!option->takesValue) {
        if (value)
            return reportUsage(name + " takes no value");
        arguments.control = true;
        return ExitSuccess;
    }
    // A null value means that none was given. '--hold=' arrives as an empty text instead and is
    // left to the parser.
    if (!value)
        return reportUsage(name + (option->bit == OptionPriority ? " needs a priority"
                                                                 : " needs a number of seconds"));
    if (option->bit == OptionPriority) {
        const std::optional<int32_t> priority = parseInt32(value);
        if (!priority || *priority < 0 || *priority > 255)
            return reportUsage(std::string("'") + value + "' is not a priority (0 to 255)");
        arguments.priority = priority;
        return ExitSuccess;
    }
    // --hold and --for share the seconds field, which works because no entry in the table accepts
    // both.
    const std::optional<double> seconds = parseSeconds(value);
    if (!seconds)
        return reportUsage(std::string("'") + value + "' is not a number of seconds");
    arguments.seconds = *seconds;
    return ExitSuccess;
}

}  // namespace

// Reads the arguments, settles help and usage errors, and only then contacts the host: the
// handshake comes after every check that can be made without it. The command runs last, and its
// return value is the exit code.
int main(int argc, char** argv) {
    Context context;
    // A pass of its own, because an error found while parsing must already be in the right format:
    // in 'hexlume bogus --json' the unknown command is met before the option.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            context.json = true;
    }
    setJsonErrors(context.json);

    const CommandEntry* entry = nullptr;
    Arguments arguments;
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json")
            continue;
        if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            // Returns at once, so the arguments after --version are not looked at.
            return printVersion(context.json);
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            if (!entry)
                return reportUsage("unknown option '" + arg + "' before the command");
            // '--hold=5' splits into the name '--hold' and the value '5'. Without '=' the position
            // is npos, and substr returns the whole argument as the name.
            const size_t eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            // Declared outside the branch because value points into its buffer until readOption
            // has returned.
            std::string inlineValue;
            const char* value = nullptr;
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                value = inlineValue.c_str();
            } else {
                // --control must not swallow the next argument, which may be the first LED or
                // color. An unknown option does take one, but readOption then ends the run with a
                // usage error anyway.
                const bool takesValue = name != "--control";
                if (takesValue && i + 1 < argc)
                    value = argv[++i];
            }
            const int status = readOption(*entry, name, value, arguments);
            if (status != ExitSuccess)
                return status;
        } else if (!entry) {
            // Only before the command is a single dash an error. After it, '-5' is kept as a
            // positional argument for the command's check to judge.
            if (arg.size() > 1 && arg[0] == '-')
                return reportUsage("unknown option '" + arg + "'");
            entry = findCommand(arg);
            if (!entry)
                return reportUsage("unknown command '" + arg + "'");
        } else {
            arguments.positional.push_back(arg);
        }
    }
    if (!entry) {
        if (help) {
            printOverview();
            return ExitSuccess;
        }
        return reportUsage("no command given");
    }
    const int count = static_cast<int>(arguments.positional.size());
    // Asking for help skips the count, so 'hexlume set --help' works without an LED. A negative
    // maximum means no upper limit.
    if (!help &&
        (count < entry->minArguments || (entry->maxArguments >= 0 && count > entry->maxArguments)))
        return reportUsage(std::string("usage: hexlume ") + entry->synopsis);
    // Only the help entry has no run function. It is answered here, without a host.
    if (!entry->run) {
        // help [COMMAND]
        if (count == 0 || help) {
            printOverview();
            return ExitSuccess;
        }
        const CommandEntry* topic = findCommand(arguments.positional[0]);
        if (!topic)
            return reportUsage("unknown command '" + arguments.positional[0] + "'");
        // 'hexlume help help' has no details to show and prints the overview.
        if (topic->run)
            printCommandHelp(*topic);
        else
            printOverview();
        return ExitSuccess;
    }
    if (help) {
        printCommandHelp(*entry);
        return ExitSuccess;
    }
    // Runs before the handshake, so a mistyped argument is reported even when no host is running.
    if (entry->check) {
        const std::string problem = entry->check(arguments);
        if (!problem.empty())
            return reportUsage(problem);
    }

    // Installed before the first contact with the host, so that a signal during the handshake
    // already sets the flag that the waiting loops read.
    catchInterrupts();
    const auto start = std::chrono::steady_clock::now();
    context.host = HexlumePerformProtocolHandshake();
    // Success is judged by the last error, not by the returned host data. An unreachable host is
    // handled apart from other failures, and its report also gets the time spent trying.
    const HexlumeError error = HexlumeGetLastError();
    if (error == ErrHostUnreachable) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return reportNoHost(context, elapsed.count());
    }
    if (error != ErrSuccess)
        return reportFailure(context, "handshake", error);
    return entry->run(context, arguments);
}
