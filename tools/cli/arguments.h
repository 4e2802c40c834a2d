// Reading the tool's arguments: numbers, colors, LED=color pairs.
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

// The range of LED ids the library takes.
constexpr int32_t kMaxLedId = 1707;

// An LED id 0..kMaxLedId.
std::optional<int32_t> parseLedId(const std::string& text);

// A whole number, decimal or 0x hexadecimal, that fits int32.
std::optional<int32_t> parseNumber(const std::string& text);

// LED=RRGGBB, where LED is an id or a letter key, kept as written.
struct LedAssignment {
    std::string led;
    Rgb color;
};
std::optional<LedAssignment> parseLedAssignment(const std::string& text);

// "A" to "Z" or "a" to "z".
bool isKeyLetter(const std::string& text);

// "ff8000".
std::string hexColor(int32_t r, int32_t g, int32_t b);

}  // namespace sdk::cli
