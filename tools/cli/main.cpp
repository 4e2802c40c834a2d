// hexlume: the lighting host's devices and colours from the command line,
// through the library's public interface only.
#include <cstdio>
#include <cstring>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "interrupt.h"

namespace {

using namespace sdk::cli;

const char* const kExitCodes =
    "Exit codes:\n"
    "  0  success\n"
    "  1  the host answered no, or with an error code of its own\n"
    "  2  usage: unknown command, missing or malformed argument\n"
    "  3  ErrHostUnreachable: no host, a broken connection, or no reply within 5 s\n"
    "  4  ErrProtocolMismatch: the host's protocol version is too old for the call\n"
    "  5  ErrInvalidArgument: the library or the host refused an argument\n"
    "\n"
    "Errors are printed on stderr as \"hexlume: WHAT: NAME: SENTENCE.\", or with --json\n"
    "as {\"error\": {\"name\", \"code\", \"what\", \"message\"}} on stdout.\n";

void printOverview() {
    std::printf(
        "Usage: hexlume [--json] COMMAND [ARGUMENTS]\n"
        "       hexlume COMMAND --help\n"
        "\n"
        "Shows and sets the lighting of the devices that the lighting host service\n"
        "on this machine manages.\n"
        "\n"
        "Commands:\n");
    for (const CommandEntry& entry : commandTable())
        std::printf("  %-36s %s\n", entry.synopsis, entry.summary);
    std::printf(
        "\n"
        "Options:\n"
        "  --json      machine-readable output: one JSON document per line on stdout\n"
        "  -h, --help  this text; after a command, that command's help\n"
        "\n"
        "The host forgets a client's colours, priority and control when it\n"
        "disconnects: set, fill, priority and control take --hold to stay connected.\n"
        "On Linux the host's sockets are looked up below $HEXLUME_PIPE_DIR, else\n"
        "$XDG_RUNTIME_DIR/hexlume, else /tmp/hexlume-UID.\n"
        "\n"
        "%s",
        kExitCodes);
}

void printCommandHelp(const CommandEntry& entry) {
    std::printf("Usage: hexlume [--json] %s\n\n%s\n%s", entry.synopsis, entry.details, kExitCodes);
}

}  // namespace

int main(int argc, char** argv) {
    Context context;
    const CommandEntry* entry = nullptr;
    Arguments arguments;
    bool help = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            context.json = true;
        } else if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (entry && entry->timeOption && arg == entry->timeOption) {
            if (i + 1 >= argc)
                return reportUsage(arg + " needs a number of seconds");
            const std::optional<double> seconds = parseSeconds(argv[++i]);
            if (!seconds)
                return reportUsage(std::string("'") + argv[i] + "' is not a number of seconds");
            arguments.seconds = *seconds;
        } else if (arg.size() > 1 && arg[0] == '-' && (arg[1] == '-' || !entry)) {
            return reportUsage("unknown option '" + arg + "'");
        } else if (!entry) {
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
    if (help) {
        printCommandHelp(*entry);
        return ExitSuccess;
    }
    const int count = static_cast<int>(arguments.positional.size());
    if (count < entry->minArguments || (entry->maxArguments >= 0 && count > entry->maxArguments))
        return reportUsage(std::string("usage: hexlume ") + entry->synopsis);

    catchInterrupts();
    context.host = HexlumePerformProtocolHandshake();
    const HexlumeError error = HexlumeGetLastError();
    if (error != ErrSuccess)
        return reportFailure(context, "handshake", error);
    return entry->run(context, arguments);
}
