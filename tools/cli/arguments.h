// Reading the tool's arguments: numbers, colours, LED=colour pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hexlume.h"

namespace sdk::cli {

// A whole decimal number that fits int32; the library checks the range.
std::optional<int32_t> parseInt32(const std::string& text);

// Seconds, whole or not, zero or more.
std::optional<double> parseSeconds(const std::string& text);

struct Rgb {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
};

// RRGGBB in hexadecimal, with or without a leading '#'.
std::optional<Rgb> parseColor(const std::string& text);

// LED=RRGGBB.
std::optional<HexlumeLedColor> parseLedColor(const std::string& text);

// "ff8000".
std::string hexColor(int32_t r, int32_t g, int32_t b);

}  // namespace sdk::cli
