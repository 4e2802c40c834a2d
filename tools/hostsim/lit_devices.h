// What is lit on every device of the host at one moment: the common ground
// of the live view and the SVG snapshot.
#pragma once

#include <vector>

#include "hostsim/device_model.h"
#include "hostsim/lighting_state.h"

namespace sdk::hostsim {

class Host;

struct LitDevice {
    Device device;
    bool plugged = true;
    // One per device.leds entry, in the same order.
    std::vector<Rgb> colors;
    // The client whose color shows on each LED; 0: none.
    std::vector<int> owners;
};

// Every device of the profile, plugged or not; empty while the host is stopped.
std::vector<LitDevice> captureLighting(const Host& host);

// The one to show when there is room for a single device: the first keyboard,
// else the first device; -1 when there are none.
int mainDevice(const std::vector<LitDevice>& devices);

// Black or white, whichever reads better on `background`.
bool prefersDarkText(const Rgb& background);

}  // namespace sdk::hostsim
