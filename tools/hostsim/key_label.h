// Key names short enough for the key they sit on, for the terminal picture
// and the SVG snapshot alike.
#pragma once

#include <string>

namespace sdk::hostsim {

// `name` as it is when it fits in `width` characters, else the first of its
// legible short forms that fits ("PrintScreen": "PrtSc", "PrSc"), else cut.
std::string keyLabel(const std::string& name, int width);

}  // namespace sdk::hostsim
