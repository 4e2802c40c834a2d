// A picture of every device's current colors as an SVG document: each LED
// a rectangle at its place, filled with what is lit on it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostsim/lit_devices.h"

namespace sdk::hostsim {

class Host;

// What other pictures of the same geometry add: the web rig's page and
// the animated rendering of a recording.
struct SvgExtras {
    // Put inside each LED's rectangle, after its tooltip (animations).
    std::function<std::string(int ledId)> ledContent;
    // Put inside each device's group, after its LEDs.
    std::function<std::string(size_t deviceIndex)> deviceContent;
    // Without the XML declaration, for a document that embeds the picture.
    bool withoutDeclaration = false;
};

// Devices are stacked top to bottom in profile order, each under a title
// with its model and id; unplugged ones are drawn faded. Each device's group
// has the id "device-<profile index>", each LED's rectangle the id
// "led-<ledId>" and, under a key, "data-key" with the key's name.
std::string svgSnapshot(const std::vector<LitDevice>& devices, const SvgExtras& extras = {});

// "#rrggbb".
std::string hexColor(const Rgb& color);
std::string escapeXml(const std::string& text);

// Writes the host's current picture to `path`; false, with `error`, when the
// file cannot be written.
bool writeSvgSnapshot(const Host& host, const std::string& path, std::string& error);

}  // namespace sdk::hostsim
