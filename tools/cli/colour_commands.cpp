// get, set, fill: the colours of LEDs.
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"

namespace sdk::cli {
namespace {

// Adds only the key and its array; runGet opens the surrounding object and closes it.
void colorsJson(JsonOut& json, const std::vector<HexlumeLedColor>& colors) {
    json.key("colors").beginArray();
    for (const HexlumeLedColor& c : colors) {
        json.beginObject().key("ledId").value(c.ledId);
        json.key("r").value(c.r).key("g").value(c.g).key("b").value(c.b);
        json.key("hex").value(hexColor(c.r, c.g, c.b));
        json.endObject();
    }
    json.endArray();
}

std::string ledCount(size_t count) {
    return std::to_string(count) + (count == 1 ? " LED" : " LEDs");
}

// Sends the colours; prints what was set and keeps the connection if asked.
int setColors(Context& context, const Arguments& arguments,
              const std::vector<HexlumeLedColor>& colors, const std::string& what) {
    // Nothing is printed until the library has accepted the colors, so a failure leaves no success
    // line or JSON result behind.
    if (!HexlumeSetLedsColors(static_cast<int32_t>(colors.size()), colors.data()))
        return reportFailure(context, "set " + what, HexlumeGetLastError(), 0, kBadLeds);
    if (context.json) {
        JsonOut json;
        json.beginObject().key("result").value(true);
        json.key("count").value(static_cast<int64_t>(colors.size())).endObject();
        printJson(json);
    } else {
        std::printf("set %s\n", what.c_str());
        // The hold that follows can last, and a buffered line would stay unseen by a program
        // reading the output through a pipe.
        std::fflush(stdout);
    }
    holdConnection(context, arguments.seconds);
    return ExitSuccess;
}

}  // namespace

// Parses the ids itself and reports the first bad one as a usage error before the library is
// asked. parseInt32 lets through any int32, so -1 or 5000 reaches the library, and a refusal comes
// back through reportFailure.
int runGet(Context& context, const Arguments& arguments) {
    std::vector<HexlumeLedColor> colors;
    for (const std::string& text : arguments.positional) {
        const std::optional<int32_t> led = parseInt32(text);
        if (!led)
            return reportUsage("'" + text + "' is not an LED id");
        colors.push_back(HexlumeLedColor{*led, 0, 0, 0});
    }
    // The list serves as both request and answer: it goes in with ids and zero colors, and the
    // library fills in r, g and b. The output below therefore keeps the order of the arguments.
    if (!HexlumeGetLedsColors(static_cast<int32_t>(colors.size()), colors.data()))
        return reportFailure(context, "get " + ledCount(colors.size()), HexlumeGetLastError(), 4,
                             kBadLeds);

    if (context.json) {
        JsonOut json;
        json.beginObject();
        colorsJson(json, colors);
        json.endObject();
        printJson(json);
        return ExitSuccess;
    }
    for (const HexlumeLedColor& c : colors)
        std::printf("%d=%s\n", c.ledId, hexColor(c.r, c.g, c.b).c_str());
    return ExitSuccess;
}

int runSet(Context& context, const Arguments& arguments) {
    std::vector<HexlumeLedColor> colors;
    // The whole list is parsed before setColors is called, so one bad argument means that no LED
    // changes.
    for (const std::string& text : arguments.positional) {
        const std::optional<HexlumeLedColor> color = parseLedColor(text);
        if (!color)
            return reportUsage("'" + text + "' is not LED=RRGGBB");
        colors.push_back(*color);
    }
    return setColors(context, arguments, colors, ledCount(colors.size()));
}

// Takes a color, or a device index and a color. Both texts are checked before the positions are
// fetched, so a typing mistake is reported as a usage error and not as a library failure.
int runFill(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.positional;
    const std::string& colorText = args.back();
    const std::optional<Rgb> color = parseColor(colorText);
    if (!color)
        return reportUsage("'" + colorText + "' is not RRGGBB");

    const HexlumeLedPositions* positions = nullptr;
    // Stays empty when no device is given, so the same message texts serve both cases.
    std::string where;
    if (args.size() == 2) {
        const std::optional<int32_t> index = parseInt32(args[0]);
        if (!index)
            return reportUsage("'" + args[0] + "' is not a device index");
        where = " of device " + args[0];
        // A null result is a failure, reported with the device named; an empty list is a valid
        // answer and is handled separately below.
        positions = HexlumeGetLedPositionsByDeviceIndex(*index);
        if (!positions)
            return reportFailure(context, "LED positions" + where, HexlumeGetLastError(), 3,
                                 kBadDevice);
    } else {
        positions = HexlumeGetLedPositions();
        if (!positions)
            return reportFailure(context, "LED positions", HexlumeGetLastError());
    }
    if (positions->positionsCount == 0) {
        // The library would refuse the empty list; say why.
        return reportError(context, "fill" + where, ErrInvalidArgument,
                           "the host reports no LEDs there");
    }
    // Pairs each reported LED id with the one color, in the order of the positions list.
    std::vector<HexlumeLedColor> colors;
    for (int32_t i = 0; i < positions->positionsCount; ++i) {
        colors.push_back(
            HexlumeLedColor{positions->positions[i].ledId, color->r, color->g, color->b});
    }
    // For two LEDs of device 1 the text reads "2 LEDs of device 1 to ff8000". The color is
    // formatted from the parsed value, so "#FF8000" is also shown as ff8000.
    return setColors(
        context, arguments, colors,
        ledCount(colors.size()) + where + " to " + hexColor(color->r, color->g, color->b));
}

}  // namespace sdk::cli
