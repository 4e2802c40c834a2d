// One moment of the rig as the web page shows it: every device with what is
// lit on each LED and whose layer shows, the clients, the request log's tail;
// and the JSON texts the page reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "hostsim/lit_devices.h"

namespace sdk::hostsim::web {

// Requests of the log the page keeps.
constexpr size_t kLogTail = 40;

struct ReplayPosition {
    bool active = false;
    bool playing = false;
    size_t frame = 0;  // frames applied so far
    size_t frames = 0;
    double timeMs = 0;
};

struct RigState {
    bool running = false;
    std::vector<LitDevice> devices;
    std::vector<ClientStatus> clients;
    std::vector<RecordedRequest> logTail;
    std::uint64_t logTotal = 0;
    ReplayPosition replay;
};

RigState captureRig(const Host& host);

// A JSON string literal of `text`, with every character the JSON grammar
// wants escaped (the library's own writer keeps backslashes as they are).
std::string jsonQuote(const std::string& text);

// The whole state: {"running", "devices": [{"model", "deviceId", "plugged"}],
// "leds": [[id, "#rrggbb", client]],
// "clients", "log": {"total", "requests"}, "replay"}.
std::string stateJson(const RigState& state);
// Only what differs from `before`, as {"leds": [...], "clients": [...],
// "log": {...}, "replay": {...}} with the members that changed; "" when
// nothing did. `full` is set when the devices themselves changed (plugged,
// another profile): the page then needs the whole state and a new picture.
std::string changesJson(const RigState& before, const RigState& after, bool& full);

}  // namespace sdk::hostsim::web
