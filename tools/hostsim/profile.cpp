/*
 * Turns profile text into a validated device model, or into one error that names the place. The
 * text is read twice: a syntax scan yields positions, member names and the paths of objects, then
 * the JSON parser yields the values. Unknown members are judged from the scan before any value is
 * read. The read functions then walk devices, LEDs, channels and properties through one shared
 * Reader, which keeps the first problem, so they need no error returns of their own. The model is
 * validated as a whole only after all of it was read without a problem.
 */
#include "hostsim/profile.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <type_traits>

#include "hostsim/handler_support.h"
#include "hostsim/profile_syntax.h"

namespace sdk::hostsim {
namespace {

using detail::isArray;
using detail::isNumber;
using detail::isObject;
using detail::isString;

// Reads members with their kinds checked; the first problem sticks.
class Reader {
  public:
    explicit Reader(const ProfileSyntax& syntax) : syntax(syntax) {}

    bool failed() const { return !error.empty(); }

    void fail(const std::string& where, const std::string& what) {
        // Reading goes on after a problem, so later messages may only be consequences of the
        // first; they are dropped.
        if (error.empty())
            error = where + ": " + what;
    }

    // Absent members keep the default; present ones must be of the kind.
    void readInt(const sdk::Json& object, const char* name, const std::string& where, int& out) {
        if (!object.hasMember(name))
            return;
        const std::optional<int> value = detail::intMember(object, name);
        // A wrong kind leaves the output at its default, and the recorded failure makes the caller
        // discard the whole model.
        if (!value)
            return fail(where, std::string("\"") + name + "\" must be a whole number");
        out = *value;
    }

    void readDouble(const sdk::Json& object, const char* name, const std::string& where,
                    double& out) {
        if (!object.hasMember(name))
            return;
        const sdk::Json value = object.get(name);
        if (!isNumber(value))
            return fail(where, std::string("\"") + name + "\" must be a number");
        out = value.asDouble();
    }

    void readString(const sdk::Json& object, const char* name, const std::string& where,
                    std::string& out) {
        if (!object.hasMember(name))
            return;
        const std::optional<std::string> value = detail::stringMember(object, name);
        if (!value)
            return fail(where, std::string("\"") + name + "\" must be a string");
        out = *value;
    }

    // The reader gives null for "[]" and "{}" alike; the syntax pass tells
    // which one the text had.
    sdk::Json list(const sdk::Json& object, const char* name, const std::string& where) {
        const sdk::Json value = object.get(name);
        // Must match the paths of the syntax scan, where the root has no name; "profile" is used
        // only in messages. "leds" within "devices[0]" becomes "devices[0].leds", while "devices"
        // in the root stays "devices".
        const std::string path = (where == "profile" ? "" : where + ".") + name;
        // A null passes as an empty list unless the scan saw an object at this path, which means
        // the text had "{}" where an array belongs.
        if ((value.isNull() && !syntax.objectPaths.count(path)) || isArray(value))
            return value;
        fail(where, std::string("\"") + name + "\" must be an array");
        return sdk::Json();
    }

    sdk::Json element(const sdk::Json& list, int i, const std::string& where) {
        sdk::Json value = list.get(i);
        // The reverse of the check in list(): a null is accepted only where the scan saw an
        // object, so "{}" passes and "[]" does not. The value is returned even after a failure,
        // and callers go on reading from it.
        if (!isObject(value) && !(value.isNull() && syntax.objectPaths.count(where)))
            fail(where, "must be an object");
        return value;
    }

    // Held by reference, so the scan result must outlive the reader.
    const ProfileSyntax& syntax;
    std::string error;
};

// The members each kind of object may have, by path with the indices taken
// out; objects elsewhere are wrong kinds, which the reader reports.
const std::map<std::string, std::set<std::string>>& knownMembers() {
    // A member added to one of the read functions must be entered here too, or a strict load
    // refuses every profile that uses it.
    static const std::map<std::string, std::set<std::string>> known = {
        {"", {"devices"}},
        {"devices[]",
         {"type", "model", "deviceId", "physicalLayout", "logicalLayout", "capsMask", "leds",
          "channels", "boolProperties", "int32Properties"}},
        {"devices[].leds[]", {"ledId", "top", "left", "height", "width", "key", "vendorKey"}},
        {"devices[].channels[]", {"devices"}},
        {"devices[].channels[].devices[]", {"type", "deviceLedCount"}},
        {"devices[].boolProperties[]", {"id", "value"}},
        {"devices[].int32Properties[]", {"id", "value"}},
    };
    return known;
}

// Maps all elements of an array to one key of the table: "devices[12].leds[3]" becomes
// "devices[].leds[]".
std::string withoutIndices(const std::string& path) {
    std::string pattern;
    bool inIndex = false;
    for (char c : path) {
        if (c == '[') {
            inIndex = true;
            pattern += c;
        } else if (c == ']') {
            inIndex = false;
            pattern += c;
        } else if (!inIndex) {
            pattern += c;
        }
    }
    return pattern;
}

std::vector<std::string> unknownMembers(const ProfileSyntax& syntax) {
    std::vector<std::string> found;
    for (const ProfileMember& member : syntax.members) {
        const auto kind = knownMembers().find(withoutIndices(member.objectPath));
        // An object at a path outside the table is passed over here, so that it is reported once,
        // as a wrong kind, and not once more for each of its members.
        if (kind == knownMembers().end() || kind->second.count(member.name))
            continue;
        found.push_back((member.objectPath.empty() ? "profile" : member.objectPath) +
                        ": unknown member \"" + member.name + "\" (line " +
                        std::to_string(member.line) + ", column " + std::to_string(member.column) +
                        ")");
    }
    return found;
}

// An empty or absent list arrives as null, which is taken as zero elements without asking for its
// size.
int count(const sdk::Json& list) {
    return list.isNull() ? 0 : list.size();
}

Led readLed(Reader& r, const sdk::Json& json, const std::string& where) {
    Led led;
    // The only member an LED must have; the others keep the defaults of Led when absent.
    if (!json.hasMember("ledId"))
        r.fail(where, "\"ledId\" missing");
    r.readInt(json, "ledId", where, led.ledId);
    r.readDouble(json, "top", where, led.top);
    r.readDouble(json, "left", where, led.left);
    r.readDouble(json, "height", where, led.height);
    r.readDouble(json, "width", where, led.width);
    r.readString(json, "key", where, led.keyName);
    r.readInt(json, "vendorKey", where, led.vendorKey);
    return led;
}

Channel readChannel(Reader& r, const sdk::Json& json, const std::string& where) {
    Channel channel;
    const sdk::Json devices = r.list(json, "devices", where);
    for (int i = 0; i < count(devices); ++i) {
        const std::string at = where + ".devices[" + std::to_string(i) + "]";
        const sdk::Json part = r.element(devices, i, at);
        ChannelDevice attached;
        r.readInt(part, "type", at, attached.type);
        r.readInt(part, "deviceLedCount", at, attached.ledCount);
        channel.devices.push_back(attached);
    }
    return channel;
}

// Fills a map from an array of id and value pairs; when an id occurs twice, the later entry
// replaces the earlier one. The value type of the map selects the check applied to "value".
template <typename Value>
void readProperties(Reader& r, const sdk::Json& json, const char* name, const std::string& where,
                    std::map<int, Value>& out) {
    const sdk::Json list = r.list(json, name, where);
    for (int i = 0; i < count(list); ++i) {
        const std::string at = where + "." + name + "[" + std::to_string(i) + "]";
        const sdk::Json entry = r.element(list, i, at);
        int id = 0;
        // Checked before the single values, so a missing "value" is reported as missing and not as
        // a wrong kind.
        if (!entry.hasMember("id") || !entry.hasMember("value"))
            r.fail(at, "needs id and value");
        r.readInt(entry, "id", at, id);
        const sdk::Json value = entry.get("value");
        if constexpr (std::is_same_v<Value, bool>) {
            // Numbers are not taken for booleans: 0 or 1 is refused here.
            if (value.type() != sdk::kJsonTypeBool)
                r.fail(at, "\"value\" must be true or false");
            out[id] = value.asBool();
        } else {
            int number = 0;
            // Goes through readInt so that the value meets the same whole number rule as the other
            // integers.
            r.readInt(entry, "value", at, number);
            out[id] = number;
        }
    }
}

Device readDevice(Reader& r, const sdk::Json& json, const std::string& where) {
    Device device;
    r.readInt(json, "type", where, device.type);
    r.readString(json, "model", where, device.model);
    r.readString(json, "deviceId", where, device.deviceId);
    r.readInt(json, "physicalLayout", where, device.physicalLayout);
    r.readInt(json, "logicalLayout", where, device.logicalLayout);
    r.readInt(json, "capsMask", where, device.capsMask);
    const sdk::Json leds = r.list(json, "leds", where);
    for (int i = 0; i < count(leds); ++i) {
        const std::string at = where + ".leds[" + std::to_string(i) + "]";
        // element() runs before readLed(), so for an entry that is not an object its message is
        // the one that sticks, ahead of the complaint about a missing "ledId".
        device.leds.push_back(readLed(r, r.element(leds, i, at), at));
    }
    const sdk::Json channels = r.list(json, "channels", where);
    for (int i = 0; i < count(channels); ++i) {
        const std::string at = where + ".channels[" + std::to_string(i) + "]";
        device.channels.push_back(readChannel(r, r.element(channels, i, at), at));
    }
    readProperties(r, json, "boolProperties", where, device.boolProperties);
    readProperties(r, json, "int32Properties", where, device.int32Properties);
    return device;
}

// Leaves the model unset, which is how callers recognize a failure.
ProfileResult refused(std::string error) {
    ProfileResult result;
    result.error = std::move(error);
    return result;
}

}  // namespace

ProfileResult parseProfile(const std::string& text, bool lenient) {
    // Comes first because its errors carry a line and column, and because both the unknown member
    // check and the reader depend on its result.
    const ProfileSyntax syntax = scanProfileSyntax(text);
    if (!syntax.error.empty()) {
        return refused("profile: line " + std::to_string(syntax.line) + ", column " +
                       std::to_string(syntax.column) + ": " + syntax.error);
    }
    if (syntax.rootKind != '{')
        return refused("profile: not a JSON object");
    std::vector<std::string> unknown = unknownMembers(syntax);
    // A strict load names only the first unknown member; a lenient one carries on and returns all
    // of them as warnings.
    if (!unknown.empty() && !lenient)
        return refused(unknown.front() + " (--lenient reads past it)");
    const sdk::Json root = sdk::Json::parse(text);
    // The scan has already established that the root is an object, so a null here stands for "{}"
    // and goes on as a profile without devices.
    if (!isObject(root) && !root.isNull())
        return refused("profile: not a JSON object");
    Reader r(syntax);
    DeviceModel model;
    const sdk::Json devices = r.list(root, "devices", "profile");
    // The failure test stops the loop after the first bad device; the rest of that device is still
    // read, without effect on the message.
    for (int i = 0; i < count(devices) && !r.failed(); ++i) {
        const std::string at = "devices[" + std::to_string(i) + "]";
        model.devices.push_back(readDevice(r, r.element(devices, i, at), at));
    }
    if (r.failed())
        return refused(r.error);
    // Must follow the failure check: members that could not be read still hold defaults, and
    // judging those would give misleading messages.
    const std::string problem = validateDeviceModel(model);
    if (!problem.empty())
        return refused(problem);
    ProfileResult result;
    result.model = std::move(model);
    result.warnings = std::move(unknown);
    return result;
}

ProfileResult loadProfileFile(const std::string& path, bool lenient) {
    // Binary mode hands the text to the scan without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return refused(path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    ProfileResult result = parseProfile(text.str(), lenient);
    // Puts the file in front of the place, as in: lamp.json: devices[0].leds[2]: "ledId" missing.
    // Warnings are passed on without the path.
    if (!result.model)
        result.error = path + ": " + result.error;
    return result;
}

}  // namespace sdk::hostsim
