/*
 * Turns a failed command into one message and an exit code. The failure reporters all end in
 * printError, which writes either a line on stderr or a JSON document on stdout, and they hand
 * back the exit code for the caller to return. The form depends on the flag behind setJsonErrors,
 * not on the Context, so it has to be set before the first error can occur. A failed handshake
 * takes a longer way: the host is probed first, to tell a missing host from a silent one.
 */
#include "report.h"

#include <cstdio>

#include "host_probe.h"

namespace sdk::cli {
namespace {

// A global because reportUsage has no Context to read it from.
bool gJsonErrors = false;

std::string sentence(const Context& context, int32_t error, int minProtocol) {
    switch (error) {
        case ErrSuccess:
            return "the host answered no";
        case ErrHostUnreachable:
            return "the connection to the lighting host broke, or it did not answer within 5 s";
        case ErrNoHandshake:
            return "no handshake with the host has succeeded";
        case ErrProtocolMismatch:
            // With the host at protocol 9 and minProtocol 11 this reads "the host speaks protocol
            // 9, this needs 11 or later"; with 0 the needed version is not known and the general
            // sentence below is used.
            if (minProtocol > 0) {
                return "the host speaks protocol " +
                       std::to_string(context.host.serverProtocolVersion) + ", this needs " +
                       std::to_string(minProtocol) + " or later";
            }
            return "the host's protocol version is too old for this call";
        case ErrInvalidArgument:
            return "the host has no such thing, or had no answer for it";
        default:
            return "the host refused the request with its error code " + std::to_string(error);
    }
}

// A null code means there is no error number to tell, and the JSON then has no "code" key at all;
// code 0 is still written. An empty what picks the short text form that points to --help.
void printError(const std::string& what, const std::string& name, const int32_t* code,
                const std::string& text, int exitCode) {
    if (gJsonErrors) {
        JsonOut json;
        json.beginObject().key("error").beginObject();
        json.key("name").value(name);
        if (code)
            json.key("code").value(*code);
        json.key("what").value(what).key("message").value(text);
        json.key("exit").value(exitCode);
        json.endObject().endObject();
        printJson(json);
    } else if (what.empty()) {
        std::fprintf(stderr, "hexlume: %s (see hexlume --help)\n", text.c_str());
    } else {
        std::fprintf(stderr, "hexlume: %s: %s: %s.\n", what.c_str(), name.c_str(), text.c_str());
    }
}

}  // namespace

// Written by hand: the numbers must stay in step with ExitCode and exitCodeFor, and the JSON keys
// with printError.
const char* const kExitCodeTable =
    "Exit codes:\n"
    "  0  success\n"
    "  1  the host said no: another client holds control, or a code of its own\n"
    "  2  usage: unknown command or option, a malformed or out-of-range argument\n"
    "  3  ErrHostUnreachable: nothing listening, no answer within 5 s, or the\n"
    "     connection lost (also while watch or --hold runs)\n"
    "  4  ErrProtocolMismatch: the host's protocol version is too old for the call\n"
    "  5  the host has no such device, LED, key or property\n"
    "\n"
    "Errors are printed on stderr as \"hexlume: WHAT: NAME: SENTENCE.\", or with --json\n"
    "as {\"error\": {\"name\", \"code\", \"what\", \"message\", \"exit\"}} on stdout\n"
    "(name \"usage\" and no code for a mistake on the command line).\n";

void setJsonErrors(bool json) {
    gJsonErrors = json;
}

std::string errorName(int32_t error) {
    switch (error) {
        case ErrSuccess:
            return "refused";
        case ErrHostUnreachable:
            return "ErrHostUnreachable";
        case ErrFromHost:
            return "ErrFromHost";
        case ErrNoHandshake:
            return "ErrNoHandshake";
        case ErrProtocolMismatch:
            return "ErrProtocolMismatch";
        case ErrInvalidArgument:
            return "ErrInvalidArgument";
        default:
            return "host error " + std::to_string(error);
    }
}

// The default takes in 0 as well, so a plain no from the host ends with 1 and a failure never
// exits as a success.
int exitCodeFor(int32_t error) {
    switch (error) {
        case ErrHostUnreachable:
        case ErrNoHandshake:
            return ExitUnreachable;
        case ErrProtocolMismatch:
            return ExitProtocol;
        case ErrInvalidArgument:
            return ExitNotFound;
        default:
            return ExitRefused;
    }
}

const char* const kBadDevice = "the host has no such device (see hexlume devices)";

// The text in invalid replaces the usual sentence for ErrInvalidArgument alone. With "device 7"
// and kBadDevice the line is "hexlume: device 7: ErrInvalidArgument: the host has no such device
// (see hexlume devices)." and the exit code 5.
int reportFailure(const Context& context, const std::string& what, int32_t error, int minProtocol,
                  const char* invalid) {
    if (error == ErrInvalidArgument && invalid)
        return reportError(context, what, error, invalid);
    return reportError(context, what, error, sentence(context, error, minProtocol));
}

int reportError(const Context& context, const std::string& what, int32_t error,
                const std::string& text) {
    return reportErrorWithExit(context, what, error, text, exitCodeFor(error));
}

int reportErrorWithExit(const Context&, const std::string& what, int32_t error,
                        const std::string& text, int exitCode) {
    printError(what, errorName(error), &error, text, exitCode);
    return exitCode;
}

int reportUsage(const std::string& message) {
    printError(gJsonErrors ? "command line" : "", "usage", nullptr, message, ExitUsage);
    return ExitUsage;
}

int reportNoHost(const Context& context, double elapsedSeconds) {
    // Probed only now, after the handshake has failed, so the state is that of this moment; a host
    // may have come or gone in between.
    const HostProbe probe = probeHost();
    std::string text;
    switch (probe.state) {
        case HostProbe::TooLong:
            text = "the socket path " + probe.path + " is " + std::to_string(probe.path.size()) +
                   " bytes, more than a socket address holds (107): choose a shorter "
                   "HEXLUME_PIPE_DIR";
            // Returns at once, without the folder rule: the text already names the variable to
            // change.
            return reportError(context, "handshake", ErrHostUnreachable, text);
        case HostProbe::Nothing:
            text = "nothing is listening at " + probe.path + ": is the lighting host running?";
            break;
        case HostProbe::Stale:
            text = "nothing is listening at " + probe.path +
                   " (a socket left behind by a host that has ended)";
            break;
        // One try lasts 5 s, so 4.5 s or more counts as a timeout with some room for the clock; a
        // failure after 0.2 s means that the host hung up.
        case HostProbe::Listening:
            text =
                "the host at " + probe.path +
                (elapsedSeconds >= 4.5 ? " takes connections but did not answer in time (5 s a try)"
                                       : " closed the connection during the handshake");
            break;
    }
    // The folder matters only when no host was found in it. The Windows probe leaves folderRule
    // empty, and then no brackets are added.
    if (probe.state != HostProbe::Listening && !probe.folderRule.empty())
        text += " (" + probe.folderRule + ")";
    return reportError(context, "handshake", ErrHostUnreachable, text);
}

void printJson(const JsonOut& json) {
    std::fputs(json.text().c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed so that a program reading the pipe gets each document when it is printed, not when
    // the buffer fills.
    std::fflush(stdout);
}

void printNote(const Context& context, const std::string& text) {
    if (context.json)
        return;
    std::fprintf(stderr, "hexlume: %s\n", text.c_str());
}

}  // namespace sdk::cli
