// The host's lighting as lines of terminal text in 24-bit color: the main
// device (the keyboard) laid out by its LED positions, a strip of color for
// every other device.
#pragma once

#include <string>
#include <vector>

#include "hostsim/lit_devices.h"

namespace sdk::hostsim {

// One LED as a block of character cells.
struct LedCell {
    size_t led = 0;  // index into Device::leds
    int row = 0;
    int column = 0;
    int width = 1;
    int height = 1;
};

struct DeviceLayout {
    int rows = 0;
    int columns = 0;
    std::vector<LedCell> cells;
};

// A regular key grid gets 4 columns and 2 lines per key unit (19.05 mm), so
// neighbouring keys keep a blank column and line between them; a device wider
// than `maxColumns` is scaled down to fit.
DeviceLayout layoutDevice(const Device& device, int maxColumns);

// The whole picture, one string per line, each line ending with the colors
// reset and the rest of the terminal line cleared (no newline).
std::vector<std::string> renderPicture(const std::vector<LitDevice>& devices, int maxColumns);

}  // namespace sdk::hostsim
