// A picture of every device's current colors as an SVG document: each LED
// a rectangle at its place, filled with what is lit on it.
#pragma once

#include <string>
#include <vector>

#include "hostsim/lit_devices.h"

namespace sdk::hostsim {

class Host;

// Devices are stacked top to bottom in profile order, each under a title
// with its model and id; unplugged ones are drawn faded. Each LED's
// rectangle has the id "led-<ledId>".
std::string svgSnapshot(const std::vector<LitDevice>& devices);

// Writes the host's current picture to `path`; false, with `error`, when the
// file cannot be written.
bool writeSvgSnapshot(const Host& host, const std::string& path, std::string& error);

}  // namespace sdk::hostsim
