// The color array checks and the color-list text in which colors travel:
// "ledId,r,g,b" per record, records joined by "#".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/library.h"
#include "hexlume.h"
#include "json/json.h"

namespace sdk {

enum LedColorCheck : uint32_t {
    kCheckLedIds = 1u << 0,      // ledId 0..1707
    kCheckColorRange = 1u << 1,  // r, g, b 0..255
    kCheckRangeAndIds = kCheckLedIds | kCheckColorRange,
};

constexpr uint32_t kMaxLedId = 1707;

// True when count > 0, colors is not null, every record passes the checks
// that `flags` asks for, and no LED id occurs twice.
bool checkLedColors(int32_t count, const HexlumeLedColor* colors, uint32_t flags);

std::string encodeLedColors(int32_t count, const HexlumeLedColor* colors);
std::string encodeLedColors(const LedColorMap& colors);

// Reads records until the text ends or stops making sense; never yields a
// half-read record.
std::vector<HexlumeLedColor> decodeLedColors(const std::string& text);

// {"method": methodName, "params": {"ledsColors": color-list text}}.
Json buildColorsRequest(const char* methodName, int32_t count, const HexlumeLedColor* colors);

// The flush request; an empty map sends "ledsColorsByDeviceIndex": null.
Json buildFlushRequest(const DeviceColorMap& devices);

}  // namespace sdk
