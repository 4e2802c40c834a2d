// priority, control: this client's standing among the host's clients.
#include <cstdio>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "interrupt.h"

namespace sdk::cli {
namespace {

int done(const Context& context, const Arguments& arguments, const std::string& text,
         JsonOut& json) {
    if (context.json) {
        printJson(json);
    } else {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
    holdConnection(context, arguments.seconds);
    return ExitSuccess;
}

}  // namespace

void holdConnection(const Context& context, double seconds) {
    if (seconds < 0)
        return;
    if (!context.json) {
        char span[48] = "";
        if (seconds > 0)
            std::snprintf(span, sizeof span, " for %g s", seconds);
        std::fprintf(stderr, "hexlume: holding the connection%s; Ctrl-C to stop\n", span);
    }
    waitForInterrupt(seconds);
}

int runPriority(Context& context, const Arguments& arguments) {
    const std::optional<int32_t> priority = parseInt32(arguments.positional[0]);
    if (!priority)
        return reportUsage("'" + arguments.positional[0] + "' is not a priority");
    // The library checks the range 0..255.
    if (!HexlumeSetLayerPriority(*priority)) {
        return reportFailure(context, "priority " + arguments.positional[0], HexlumeGetLastError(),
                             4, "priorities run from 0 to 255");
    }
    JsonOut json;
    json.beginObject().key("result").value(true).key("priority").value(*priority).endObject();
    return done(context, arguments, "layer priority " + std::to_string(*priority), json);
}

int runControl(Context& context, const Arguments& arguments) {
    const std::string& action = arguments.positional[0];
    JsonOut json;
    if (action == "request") {
        if (!HexlumeRequestControl(AccessModeControl))
            return reportFailure(context, "control request", HexlumeGetLastError());
        json.beginObject().key("result").value(true).key("control").value("granted").endObject();
        return done(context, arguments, "control granted", json);
    }
    if (action == "release") {
        if (!HexlumeReleaseControl(AccessModeControl))
            return reportFailure(context, "control release", HexlumeGetLastError(), 2);
        json.beginObject().key("result").value(true).key("control").value("released").endObject();
        return done(context, arguments, "control released", json);
    }
    return reportUsage("control takes request or release, not '" + action + "'");
}

}  // namespace sdk::cli
