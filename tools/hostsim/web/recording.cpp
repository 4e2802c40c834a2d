/*
 * Writes recordings as JSON lines, reads them back and replays them onto lit devices.
 * parseRecording() rebuilds the device model from the start line first, because readChange()
 * checks the later lines against it. Consecutive lines with the same frame number are gathered
 * into one RecordedFrame. LitReplay applies those frames without range checks of its own, so it
 * depends on the checks made while parsing.
 */
#include "hostsim/web/recording.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "hostsim/profile.h"
#include "hostsim/svg_snapshot.h"
#include "hostsim/web/rig_state.h"
#include "json/json.h"

namespace sdk::hostsim::web {
namespace {

// Keeps three decimals at most and cuts trailing zeros: 12.5 prints as "12.500" and becomes
// "12.5", while 40 becomes "40." and then "40". The point that %.3f prints stops the loop, so the
// zero of 40 survives.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string out = text;
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out;
}

std::string head(const RecordedFrame& frame) {
    return "{\"t\":" + number(frame.timeMs) + ",\"frame\":" + std::to_string(frame.number);
}

// Takes exactly "#rrggbb", in either case, and leaves color alone on failure. "#ff8000" gathers to
// 0xff8000, which the shifts split into 255, 128 and 0.
bool parseHex(const std::string& text, Rgb& color) {
    if (text.size() != 7 || text[0] != '#')
        return false;
    unsigned value = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    color = Rgb{static_cast<int>(value >> 16), static_cast<int>((value >> 8) & 0xff),
                static_cast<int>(value & 0xff)};
    return true;
}

// The number is compared as a double, so 3.0 counts as whole and 2.5 does not.
bool isWhole(const sdk::Json& value) {
    return value.type() == kJsonTypeNumber && value.asDouble() == static_cast<int>(value.asDouble());
}

// One change line into its frame; false with `why`.
bool readChange(const sdk::Json& line, const DeviceModel& model, RecordedFrame& frame,
                std::string& why) {
    const std::string type = line["type"].asString();
    const sdk::Json device = line["device"];
    // A device is an index into the profile's list: with two devices only 0 and 1 pass. The LED
    // lookup below and LitReplay::apply() index with this number without testing it again.
    const bool hasDevice = isWhole(device) && device.asInt() >= 0 &&
                           static_cast<size_t>(device.asInt()) < model.devices.size();
    if (type == "lit") {
        RecordedLed led;
        if (!hasDevice || !isWhole(line["led"]) || !isWhole(line["client"]) ||
            !parseHex(line["color"].asString(), led.color)) {
            why = "a \"lit\" line needs device, led, color \"#rrggbb\" and client";
            return false;
        }
        led.device = device.asInt();
        led.ledId = line["led"].asInt();
        led.client = line["client"].asInt();
        if (model.devices[led.device].findLed(led.ledId) == nullptr) {
            why =
                "device " + std::to_string(led.device) + " has no LED " + std::to_string(led.ledId);
            return false;
        }
        frame.leds.push_back(led);
    } else if (type == "plugged") {
        if (!hasDevice || line["plugged"].type() != kJsonTypeBool) {
            why = "a \"plugged\" line needs device and plugged";
            return false;
        }
        frame.plugs.emplace_back(device.asInt(), line["plugged"].asBool());
    } else if (type == "notification") {
        if (line["text"].type() != kJsonTypeString || !isWhole(line["clients"])) {
            why = "a \"notification\" line needs text and clients";
            return false;
        }
        frame.notifications.push_back({line["text"].asString(), line["clients"].asInt()});
    } else {
        // The type comes from the file and can be of any length, so only its first 32 characters
        // go into the message.
        why = "unknown type \"" + type.substr(0, 32) + "\"";
        return false;
    }
    return true;
}

}  // namespace

std::string recordingStartLine(const DeviceModel& model) {
    std::string profile = profileText(model);
    // JSON strings hold no raw line ends: the profile fits on one line.
    for (char& c : profile) {
        if (c == '\n')
            c = ' ';
    }
    // The profile goes in as a JSON object, not as a quoted string; parseRecording() writes that
    // object out again as text for parseProfile().
    return "{\"type\":\"start\",\"version\":1,\"profile\":" + profile + "}\n";
}

// Each line repeats the time and frame number, so the reader can regroup them. A frame without
// changes gives no lines, and its number is then missing from the file.
std::string recordingFrameLines(const RecordedFrame& frame) {
    std::string out;
    for (const RecordedLed& led : frame.leds) {
        out += head(frame) + ",\"type\":\"lit\",\"device\":" + std::to_string(led.device) +
               ",\"led\":" + std::to_string(led.ledId) + ",\"color\":\"" + hexColor(led.color) +
               "\",\"client\":" + std::to_string(led.client) + "}\n";
    }
    for (const auto& [device, plugged] : frame.plugs) {
        out += head(frame) + ",\"type\":\"plugged\",\"device\":" + std::to_string(device) +
               ",\"plugged\":" + (plugged ? "true" : "false") + "}\n";
    }
    for (const RecordedNotification& notification : frame.notifications) {
        out += head(frame) +
               ",\"type\":\"notification\",\"clients\":" + std::to_string(notification.clients) +
               ",\"text\":" + jsonQuote(notification.text) + "}\n";
    }
    return out;
}

// A text with only a start line is a valid recording without frames. On failure, recording may
// hold what was read up to the bad line.
bool parseRecording(const std::string& text, Recording& recording, std::string& error) {
    recording = Recording{};
    std::istringstream in(text);
    std::string lineText;
    size_t lineNumber = 0;
    bool started = false;
    while (std::getline(in, lineText)) {
        // Blank lines are counted before they are skipped, so the number in an error matches the
        // line in an editor.
        ++lineNumber;
        if (lineText.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const sdk::Json line = sdk::Json::parse(lineText);
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        if (line.type() != kJsonTypeObject)
            return fail("not a JSON object");
        if (!started) {
            if (line["type"].asString() != "start" || line["version"].asInt() != 1)
                return fail("a recording starts with {\"type\":\"start\",\"version\":1,...}");
            std::string profile;
            line["profile"].write(profile);
            ProfileResult loaded = parseProfile(profile, true);
            if (!loaded.model)
                return fail(loaded.error);
            recording.model = std::move(*loaded.model);
            started = true;
            continue;
        }
        if (line["type"].asString() == "start")
            return fail("a second start");
        if (line["t"].type() != kJsonTypeNumber || !isWhole(line["frame"]) ||
            line["frame"].asInt() < 0)
            return fail("a change needs its time \"t\" and \"frame\"");
        const auto number = static_cast<size_t>(line["frame"].asInt());
        // A new number opens a frame, which keeps the time of its first line. Gaps are fine but a
        // fall is not: 0, 2, 2, 5 gives three frames, while 0, 2, 1 is refused.
        if (recording.frames.empty() || recording.frames.back().number != number) {
            if (!recording.frames.empty() && number < recording.frames.back().number)
                return fail("frames out of order");
            RecordedFrame frame;
            frame.number = number;
            frame.timeMs = line["t"].asDouble();
            recording.frames.push_back(frame);
        }
        std::string why;
        if (!readChange(line, recording.model, recording.frames.back(), why))
            return fail(why);
    }
    if (!started) {
        error = "empty: no start line";
        return false;
    }
    return true;
}

bool loadRecording(const std::string& path, Recording& recording, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!parseRecording(text.str(), recording, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

LitReplay::LitReplay(const Recording& recording) {
    for (const Device& device : recording.model.devices) {
        LitDevice lit;
        lit.device = device;
        // colors and owners run parallel to device.leds, with the entry for an LED at the same
        // index; apply() relies on that.
        lit.colors.assign(device.leds.size(), Rgb{});
        lit.owners.assign(device.leds.size(), 0);
        devices_.push_back(std::move(lit));
    }
}

void LitReplay::apply(const RecordedFrame& frame) {
    for (const RecordedLed& led : frame.leds) {
        LitDevice& lit = devices_[led.device];
        // Recorded LEDs carry an id, not a position, so the index has to be searched for.
        for (size_t i = 0; i < lit.device.leds.size(); ++i) {
            if (lit.device.leds[i].ledId == led.ledId) {
                lit.colors[i] = led.color;
                lit.owners[i] = led.client;
            }
        }
    }
    for (const auto& [device, plugged] : frame.plugs)
        devices_[device].plugged = plugged;
}

}  // namespace sdk::hostsim::web
