// What each command's arguments must look like, checked before the
// handshake: a mistake on the command line is a usage error with or
// without a host.
#include <set>

#include "arguments.h"
#include "commands.h"

namespace sdk::cli {
namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Returns an empty string when all is well, else the message to show. Duplicates are compared as
// parsed numbers, so "7" and "007" clash. checkSet depends on the wording: it looks for "twice"
// and cuts the closing parenthesis off the range message.
std::string checkIds(const std::vector<std::string>& ids) {
    std::set<int32_t> seen;
    for (const std::string& text : ids) {
        const std::optional<int32_t> id = parseLedId(text);
        if (!id)
            return quoted(text) + " is not an LED id (0 to 1707)";
        if (!seen.insert(*id).second)
            return "LED " + text + " is given twice";
    }
    return "";
}

// parseInt32 accepts a minus sign, hence the separate test for zero or more. Whether the host has
// such a device only shows when the command runs.
std::string checkDeviceIndex(const std::string& text) {
    const std::optional<int32_t> index = parseInt32(text);
    return index && *index >= 0 ? "" : quoted(text) + " is not a device index";
}

}  // namespace

std::string checkGet(const Arguments& arguments) {
    return checkIds(arguments.positional);
}

std::string checkSet(const Arguments& arguments) {
    std::vector<std::string> ids;
    for (const std::string& text : arguments.positional) {
        const std::optional<LedAssignment> assignment = parseLedAssignment(text);
        if (!assignment)
            return quoted(text) + " is not LED=RRGGBB";
        // Letters skip checkIds because their LED ids come from the host. Two names for one LED
        // are caught later, in runSet.
        if (!isKeyLetter(assignment->led))
            ids.push_back(assignment->led);
    }
    const std::string problem = checkIds(ids);
    // Widens the range message for set: "(0 to 1707)" loses its last character and becomes "(0 to
    // 1707, or a letter key)". The duplicate message has no parenthesis to reopen and passes
    // unchanged.
    return problem.empty() || problem.find("twice") != std::string::npos
               ? problem
               : problem.substr(0, problem.size() - 1) + ", or a letter key)";
}

std::string checkFill(const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.positional;
    // With two arguments the device index comes first; the color is last either way. args.back()
    // needs at least one argument, so the count must be settled before this call.
    if (args.size() == 2) {
        const std::string problem = checkDeviceIndex(args[0]);
        if (!problem.empty())
            return problem;
    }
    return parseColor(args.back()) ? "" : quoted(args.back()) + " is not RRGGBB";
}

std::string checkDevice(const Arguments& arguments) {
    return arguments.positional.empty() ? "" : checkDeviceIndex(arguments.positional[0]);
}

std::string checkKey(const Arguments& arguments) {
    const std::string& letter = arguments.positional[0];
    return isKeyLetter(letter) ? "" : quoted(letter) + " is not a letter A to Z";
}

std::string checkProperty(const Arguments& arguments) {
    const std::string& kind = arguments.positional[0];
    if (kind != "bool" && kind != "int32")
        return "property takes bool or int32, not " + quoted(kind);
    const std::string problem = checkDeviceIndex(arguments.positional[1]);
    if (!problem.empty())
        return problem;
    const std::optional<int32_t> id = parseNumber(arguments.positional[2]);
    const char* bit = kind == "bool" ? "0x1000" : "0x2000";
    // The id must carry the bit of its kind: 0x1001, or 4097 in decimal, passes for bool, but for
    // int32 the mask 0x2000 leaves 0 and it is refused.
    if (!id || (*id & (kind == "bool" ? 0x1000 : 0x2000)) == 0)
        return quoted(arguments.positional[2]) + " is not a " + kind + " property id (bit " + bit +
               ")";
    return "";
}

std::string checkPriority(const Arguments& arguments) {
    const std::optional<int32_t> priority = parseInt32(arguments.positional[0]);
    return priority && *priority >= 0 && *priority <= 255
               ? ""
               : quoted(arguments.positional[0]) + " is not a priority (0 to 255)";
}

std::string checkControl(const Arguments& arguments) {
    const std::string& action = arguments.positional[0];
    // Release gets its own answer, ahead of the general refusal, to explain why there is no such
    // action.
    if (action == "release") {
        return "control ends with the command that took it, so there is nothing to release";
    }
    return action == "request" ? "" : "control takes request, not " + quoted(action);
}

}  // namespace sdk::cli
