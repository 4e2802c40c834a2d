// get, set, fill: the colors of LEDs.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"

namespace sdk::cli {
namespace {

// Writes a key and its array, so the caller must have an object open in json and close it
// afterwards.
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

// The first id given twice, or -1.
int32_t repeatedId(const std::vector<HexlumeLedColor>& colors) {
    std::set<int32_t> seen;
    for (const HexlumeLedColor& c : colors) {
        if (!seen.insert(c.ledId).second)
            return c.ledId;
    }
    return -1;
}

// Which of the ids no device of the host has, for a refusal that does not say.
std::string unknownIds(const std::vector<HexlumeLedColor>& colors) {
    // An empty result means either that the positions could not be fetched or that every id is
    // known. The caller words both the same way.
    const HexlumeLedPositions* positions = HexlumeGetLedPositions();
    if (!positions)
        return "";
    std::set<int32_t> known;
    for (int32_t i = 0; i < positions->positionsCount; ++i)
        known.insert(positions->positions[i].ledId);
    std::string ids;
    for (const HexlumeLedColor& c : colors) {
        if (known.count(c.ledId) == 0)
            ids += (ids.empty() ? "" : ", ") + std::to_string(c.ledId);
    }
    return ids;
}

// Only ErrInvalidArgument is worth a search for unknown ids; other errors go to the general
// report. The error is passed in as a value because unknownIds calls the library again, and the
// last error could then be a different one.
int reportRefusedLeds(const Context& context, const std::string& what, int32_t error,
                      const std::vector<HexlumeLedColor>& colors, int minProtocol) {
    if (error != ErrInvalidArgument)
        return reportFailure(context, what, error, minProtocol);
    const std::string ids = unknownIds(colors);
    const std::string text =
        ids.empty() ? "the host refused these LEDs" : "no device of the host has LED " + ids;
    return reportError(context, what, error, text);
}

// Sends the colors; prints what was set and keeps the connection if asked.
int setColors(Context& context, const Arguments& arguments,
              const std::vector<HexlumeLedColor>& colors, const std::string& what) {
    // Comes before the colors are sent; if it does not succeed, no LED is touched and its result
    // becomes the exit code.
    const int standing = applyStanding(context, arguments);
    if (standing != ExitSuccess)
        return standing;
    if (!HexlumeSetLedsColors(static_cast<int32_t>(colors.size()), colors.data()))
        return reportRefusedLeds(context, "set " + what, HexlumeGetLastError(), colors, 0);
    // Zero counts as held, since --hold 0 means until Ctrl-C; a negative value stands for no hold.
    const bool held = arguments.seconds >= 0;
    if (context.json) {
        JsonOut json;
        json.beginObject().key("result").value(true);
        json.key("count").value(static_cast<int64_t>(colors.size()));
        json.key("held").value(held).endObject();
        printJson(json);
    } else {
        std::printf("set %s\n", what.c_str());
        // Output to a pipe is buffered, so without the flush a reader might not see this line
        // until the hold is over.
        std::fflush(stdout);
    }
    if (!held) {
        printNote(context,
                  "the colors last only while the command runs (the host drops them when it "
                  "disconnects); --hold S keeps them S seconds, 0 until Ctrl-C");
    }
    // Runs last, after the result is printed, and its return value is the exit code of set and
    // fill.
    return holdConnection(context, arguments.seconds);
}

}  // namespace

int runGet(Context& context, const Arguments& arguments) {
    // checkGet has seen that each is an id, none twice.
    std::vector<HexlumeLedColor> colors;
    // The zeros are placeholders: HexlumeGetLedsColors writes the colors into this same list.
    // value() throws on text that is not an id, so checkGet has to run first.
    for (const std::string& text : arguments.positional)
        colors.push_back(HexlumeLedColor{parseLedId(text).value(), 0, 0, 0});
    if (!HexlumeGetLedsColors(static_cast<int32_t>(colors.size()), colors.data()))
        return reportRefusedLeds(context, "get " + ledCount(colors.size()), HexlumeGetLastError(),
                                 colors, 4);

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
    for (const std::string& text : arguments.positional) {
        // checkSet has seen the form: an id or a letter, and a color.
        const std::optional<LedAssignment> assignment = parseLedAssignment(text);
        // No id here means the name is a letter. The test below is on the optional and not on
        // ledId == 0, because 0 is itself a valid id.
        const std::optional<int32_t> id = parseLedId(assignment->led);
        int32_t ledId = id.value_or(0);
        if (!id) {
            ledId = HexlumeGetLedIdForKeyName(assignment->led[0]);
            // Read straight after the lookup, before another library call can replace it.
            const HexlumeError error = HexlumeGetLastError();
            // A lookup that gives 0 is ambiguous, and the error settles it. With success or an
            // invalid argument the host has no such key; any other error means the lookup itself
            // failed and is reported as that.
            if (ledId == 0 && (error == ErrSuccess || error == ErrInvalidArgument)) {
                return reportError(context, "key " + assignment->led, ErrInvalidArgument,
                                   "no device of the host has a key " + assignment->led);
            }
            if (ledId == 0)
                return reportFailure(context, "key " + assignment->led, error);
        }
        const Rgb& c = assignment->color;
        colors.push_back(HexlumeLedColor{ledId, c.r, c.g, c.b});
    }
    // A letter may name an LED that is also given by its id.
    if (const int32_t twice = repeatedId(colors); twice >= 0)
        return reportUsage("LED " + std::to_string(twice) + " is given twice");
    return setColors(context, arguments, colors, ledCount(colors.size()));
}

// One argument is a color for every LED the host reports; two are a device index and a color. The
// ids come from the positions list, and setColors does the rest as it does for set.
int runFill(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.positional;
    const std::string& colorText = args.back();
    const std::optional<Rgb> color = parseColor(colorText);  // checked by checkFill

    const HexlumeLedPositions* positions = nullptr;
    std::string where;
    if (args.size() == 2) {
        where = " of device " + args[0];
        // value() relies on checkFill having accepted the index.
        positions = HexlumeGetLedPositionsByDeviceIndex(parseInt32(args[0]).value());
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
    // The ids are copied into a list of their own before setColors runs, since a refusal there
    // fetches the positions again through unknownIds.
    std::vector<HexlumeLedColor> colors;
    for (int32_t i = 0; i < positions->positionsCount; ++i) {
        colors.push_back(
            HexlumeLedColor{positions->positions[i].ledId, color->r, color->g, color->b});
    }
    // Builds the text printed after "set", such as "3 LEDs of device 0 to ff8000"; without a
    // device the middle part is empty.
    return setColors(
        context, arguments, colors,
        ledCount(colors.size()) + where + " to " + hexColor(color->r, color->g, color->b));
}

}  // namespace sdk::cli
