// priority, control: this client's standing among the host's clients.
#include <cstdio>
#include <string>

#include "arguments.h"
#include "commands.h"

namespace sdk::cli {
namespace {

// Prints the result before it waits, so that a reader of the output learns of the success at once
// and not only when the hold ends. The exit code is that of the hold: a host lost meanwhile makes
// the command fail although the result is already out.
int done(const Context& context, const Arguments& arguments, const std::string& text,
         JsonOut& json) {
    if (context.json) {
        printJson(json);
    } else {
        std::printf("%s\n", text.c_str());
        // Output into a pipe is buffered in blocks, so without the flush the line could stay
        // unseen during the whole hold.
        std::fflush(stdout);
    }
    // Negative means that no --hold was given; holdConnection then returns at once, and the
    // setting goes with the connection.
    if (arguments.seconds < 0)
        printNote(context, "this lasts only while the command runs; --hold S keeps it S seconds");
    return holdConnection(context, arguments.seconds);
}

int setPriority(Context& context, int32_t priority) {
    if (HexlumeSetLayerPriority(priority))
        return ExitSuccess;
    return reportFailure(context, "priority " + std::to_string(priority), HexlumeGetLastError(), 4);
}

int requestControl(Context& context) {
    if (HexlumeRequestControl(AccessModeControl))
        return ExitSuccess;
    const HexlumeError error = HexlumeGetLastError();
    if (error != ErrSuccess)
        return reportFailure(context, "control request", error);
    // Any reply leaves ErrSuccess: a plain false is the host saying no.
    return reportErrorWithExit(context, "control request", error,
                               "another client holds control of the lighting", ExitRefused);
}

}  // namespace

// Priority comes first, and a failure there returns before control is requested. With neither
// option given, this succeeds without a call to the host.
int applyStanding(Context& context, const Arguments& arguments) {
    // Tests whether the option was given, not its value, so '--priority 0' is sent as well.
    if (arguments.priority) {
        const int status = setPriority(context, *arguments.priority);
        if (status != ExitSuccess)
            return status;
    }
    return arguments.control ? requestControl(context) : ExitSuccess;
}

int runPriority(Context& context, const Arguments& arguments) {
    // value() throws on text that does not parse, so this may run only after main has called the
    // entry's check.
    const int32_t priority = parseInt32(arguments.positional[0]).value();  // checkPriority
    const int status = setPriority(context, priority);
    if (status != ExitSuccess)
        return status;
    JsonOut json;
    json.beginObject().key("result").value(true).key("priority").value(priority).endObject();
    return done(context, arguments, "layer priority " + std::to_string(priority), json);
}

// checkControl lets "request" through only.
int runControl(Context& context, const Arguments& arguments) {
    const int status = requestControl(context);
    if (status != ExitSuccess)
        return status;
    JsonOut json;
    json.beginObject().key("result").value(true).key("control").value("granted").endObject();
    return done(context, arguments, "control granted", json);
}

}  // namespace sdk::cli
