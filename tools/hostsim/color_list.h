// The color-list text in which colors travel: "ledId,r,g,b" records
// joined by "#".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sdk::hostsim {

struct LedColor {
    int ledId = 0;
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const LedColor& o) const {
        return ledId == o.ledId && r == o.r && g == o.g && b == o.b;
    }
};

// Strict: four decimal integers per record, nothing else. Nullopt on any
// deviation, so a garbled request is refused rather than half applied. The
// empty text is the empty list.
std::optional<std::vector<LedColor>> parseColorList(const std::string& text);

std::string formatColorList(const std::vector<LedColor>& colors);

}  // namespace sdk::hostsim
