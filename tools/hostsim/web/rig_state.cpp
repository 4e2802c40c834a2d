/*
 * Turns one snapshot of the host into the JSON texts the page reads, and two snapshots into the
 * text of their difference. captureRig fills a RigState; stateJson writes it whole, while
 * changesJson sets it against an earlier one and writes the members that differ. Both use the same
 * member writers, so a part has one shape in either text. changesJson pairs LEDs by index, which
 * is why a change of the devices themselves sends it back to the whole state. No state is kept
 * between calls.
 */
#include "hostsim/web/rig_state.h"

#include <algorithm>
#include <cstdio>

#include "hostsim/svg_snapshot.h"

namespace sdk::hostsim::web {
namespace {

// Adds one entry to an array that `out` has already opened. The last character decides the comma:
// none after '[', one after the ']' of an earlier entry. `out` must not be empty, as back() needs
// a character.
void appendLed(std::string& out, const Led& led, const Rgb& color, int client) {
    if (out.back() != '[')
        out += ',';
    out += "[" + std::to_string(led.ledId) + ",\"" + hexColor(color) + "\"," +
           std::to_string(client) + "]";
}

// One flat array across the devices, unplugged ones included. `colors` and `owners` are read at
// the LED's index, so both must be at least as long as `leds`.
std::string ledsJson(const RigState& state) {
    std::string out = "[";
    for (const LitDevice& device : state.devices) {
        for (size_t i = 0; i < device.device.leds.size(); ++i) {
            appendLed(out, device.device.leds[i], device.colors[i], device.owners[i]);
        }
    }
    return out + "]";
}

std::string clientsJson(const std::vector<ClientStatus>& clients) {
    std::string out = "[";
    for (const ClientStatus& c : clients) {
        if (out.size() > 1)
            out += ',';
        out += "{\"client\":" + std::to_string(c.client) +
               ",\"processId\":" + std::to_string(c.processId) +
               ",\"priority\":" + std::to_string(c.layerPriority) +
               ",\"control\":" + (c.holdsControl ? "true" : "false") +
               ",\"keys\":" + (c.keypressRegistered ? "true" : "false") +
               ",\"events\":" + (c.subscribed ? "true" : "false") +
               ",\"requestsOpen\":" + (c.requestsOpen ? "true" : "false") +
               ",\"callbackOpen\":" + (c.callbackOpen ? "true" : "false") + "}";
    }
    return out + "]";
}

// `total` counts the whole log, not the entries written here, so the two may differ.
std::string logJson(const RigState& state, size_t newest) {
    std::string out = "{\"total\":" + std::to_string(state.logTotal) + ",\"requests\":[";
    // With 40 entries in the tail and `newest` 3, `first` is 37 and entries 37 to 39 are written.
    // Comparing before subtracting keeps the unsigned difference from wrapping when `newest`
    // exceeds the tail.
    const size_t first = state.logTail.size() > newest ? state.logTail.size() - newest : 0;
    for (size_t i = first; i < state.logTail.size(); ++i) {
        const RecordedRequest& r = state.logTail[i];
        if (i > first)
            out += ',';
        out += "{\"client\":" + std::to_string(r.client) + ",\"method\":" + jsonQuote(r.method) +
               ",\"text\":" + jsonQuote(r.text) + "}";
    }
    return out + "]}";
}

std::string replayJson(const ReplayPosition& replay) {
    char time[32];
    // One decimal is kept: 1234.56 is written as 1234.6.
    std::snprintf(time, sizeof time, "%.1f", replay.timeMs);
    return std::string("{\"active\":") + (replay.active ? "true" : "false") +
           ",\"playing\":" + (replay.playing ? "true" : "false") +
           ",\"frame\":" + std::to_string(replay.frame) +
           ",\"frames\":" + std::to_string(replay.frames) + ",\"timeMs\":" + time + "}";
}

// Compares by position, so the same clients in another order count as a change. The fields are
// those clientsJson writes; one added there belongs here too, or a change in it alone goes
// unreported by changesJson.
bool sameClients(const std::vector<ClientStatus>& a, const std::vector<ClientStatus>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const ClientStatus &x = a[i], &y = b[i];
        if (x.client != y.client || x.processId != y.processId ||
            x.layerPriority != y.layerPriority || x.holdsControl != y.holdsControl ||
            x.keypressRegistered != y.keypressRegistered || x.subscribed != y.subscribed ||
            x.requestsOpen != y.requestsOpen || x.callbackOpen != y.callbackOpen)
            return false;
    }
    return true;
}

// True when both snapshots have the same devices with the same LED ids at the same indexes, which
// changesJson relies on before it indexes one by the other. Colours and owners are left out, since
// those travel as LED changes.
bool sameDevices(const RigState& a, const RigState& b) {
    if (a.running != b.running || a.devices.size() != b.devices.size())
        return false;
    for (size_t i = 0; i < a.devices.size(); ++i) {
        const LitDevice &x = a.devices[i], &y = b.devices[i];
        if (x.plugged != y.plugged || x.device.leds.size() != y.device.leds.size() ||
            x.device.model != y.device.model || x.device.deviceId != y.device.deviceId)
            return false;
        for (size_t j = 0; j < x.device.leds.size(); ++j) {
            if (x.device.leds[j].ledId != y.device.leds[j].ledId)
                return false;
        }
    }
    return true;
}

// `timeMs` is left out: a step in time alone produces no "replay" member, and the new time goes
// along once another field differs.
bool sameReplay(const ReplayPosition& a, const ReplayPosition& b) {
    return a.active == b.active && a.playing == b.playing && a.frame == b.frame &&
           a.frames == b.frames;
}

// Length of the well-formed UTF-8 sequence at `at`; 0 when there is none.
size_t utf8Length(const std::string& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The bytes c0 and c1 could begin only overlong forms, and those above f4 lie past the last
    // code point, so they get 0, as do continuation bytes standing in the lead's place.
    const size_t length = lead >= 0xf0 && lead <= 0xf4  ? 4
                          : lead >= 0xe0 && lead < 0xf0 ? 3
                          : lead >= 0xc2 && lead < 0xe0 ? 2
                                                        : 0;
    // Has to come before the loop, which reads up to `length` bytes from `at`; a sequence cut off
    // by the end of the text counts as none.
    if (length == 0 || at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80)
            return 0;
    }
    return length;
}

}  // namespace

// The replay position does not come from the host: it keeps its inactive defaults until the caller
// fills it in.
RigState captureRig(const Host& host) {
    RigState state;
    state.running = host.isRunning();
    state.devices = captureLighting(host);
    state.clients = host.clients();
    state.logTail = host.log().tail(kLogTail, state.logTotal);
    return state;
}

std::string jsonQuote(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x80 && utf8Length(text, i) > 0) {
            const size_t length = utf8Length(text, i);
            out.append(text, i, length);
            // The loop's own ++i takes the last step: for a three-byte sequence, 2 is added here.
            i += length - 1;
        } else if (byte < 0x20 || byte >= 0x7f) {
            // Client texts are bytes, not always UTF-8: a stray byte is
            // escaped as the character of its value, so the document stays
            // valid whatever they hold.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string stateJson(const RigState& state) {
    std::string devices = "[";
    for (const LitDevice& lit : state.devices) {
        devices += std::string(devices.size() > 1 ? "," : "") +
                   "{\"model\":" + jsonQuote(lit.device.model) +
                   ",\"deviceId\":" + jsonQuote(lit.device.deviceId) +
                   ",\"plugged\":" + (lit.plugged ? "true" : "false") + "}";
    }
    devices += "]";
    return std::string("{\"running\":") + (state.running ? "true" : "false") +
           ",\"devices\":" + devices + ",\"leds\":" + ledsJson(state) +
           ",\"clients\":" + clientsJson(state.clients) +
           ",\"log\":" + logJson(state, state.logTail.size()) +
           ",\"replay\":" + replayJson(state.replay) + "}";
}

std::string changesJson(const RigState& before, const RigState& after, bool& full) {
    full = !sameDevices(before, after);
    if (full)
        return stateJson(after);
    std::string members;
    // The comma goes in with the opening quote of the name, so the first member has none,
    // whichever member that turns out to be.
    auto add = [&members](const std::string& name, const std::string& value) {
        members += (members.empty() ? "\"" : ",\"") + name + "\":" + value;
    };
    std::string leds = "[";
    // Indexing `before` by positions in `after` depends on sameDevices having returned true above.
    for (size_t d = 0; d < after.devices.size(); ++d) {
        const LitDevice &was = before.devices[d], &now = after.devices[d];
        for (size_t i = 0; i < now.device.leds.size(); ++i) {
            if (was.colors[i] != now.colors[i] || was.owners[i] != now.owners[i])
                appendLed(leds, now.device.leds[i], now.colors[i], now.owners[i]);
        }
    }
    if (leds.size() > 1)
        add("leds", leds + "]");
    if (!sameClients(before.clients, after.clients))
        add("clients", clientsJson(after.clients));
    if (after.logTotal != before.logTotal) {
        // From a total of 100 to 103, the three newest requests are sent. A total that went down,
        // say from 100 to 5, means the counts cannot be subtracted, so the whole tail goes out. If
        // more arrived than the tail holds, the min below limits the number to the tail.
        const std::uint64_t fresh = after.logTotal > before.logTotal
                                        ? after.logTotal - before.logTotal
                                        : after.logTail.size();
        add("log", logJson(after, static_cast<size_t>(
                                      std::min<std::uint64_t>(fresh, after.logTail.size()))));
    }
    if (!sameReplay(before.replay, after.replay))
        add("replay", replayJson(after.replay));
    return members.empty() ? "" : "{" + members + "}";
}

}  // namespace sdk::hostsim::web
