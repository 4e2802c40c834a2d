// The color array checks and the color-list text in which colors travel:
// "ledId,r,g,b" per record, records joined by "#".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/color_maps.h"
#include "hexlume.h"
#include "json/json.h"
#include "transport/frame_buffer.h"

namespace sdk {

// LED ids are always checked: every export that sends colors names LEDs.
enum LedColorCheck : uint32_t {
    kCheckLedIds = 1u << 0,                        // ledId 0..1707, none twice
    kCheckRangeAndIds = kCheckLedIds | (1u << 1),  // and r, g, b 0..255
};

constexpr uint32_t kMaxLedId = 1707;

// "1707,255,255,255#": the longest record that passes the write checks.
constexpr std::size_t kMaxCheckedRecordText = 17;
// Room the checked list writes past its own text (whole cells, or a wide
// writer's 32-byte stores), unused.
constexpr std::size_t kCheckedListSlack = 16;
// Four "-2147483648" and four separators: the longest record of all.
constexpr std::size_t kMaxRecordText = 4 * 11 + 4;

// True when count > 0, colors is not null, every LED id is in range and
// occurs once, and with kCheckRangeAndIds every component is in range.
bool checkLedColors(int32_t count, const HexlumeLedColor* colors, uint32_t flags);

std::string encodeLedColors(int32_t count, const HexlumeLedColor* colors);
std::string encodeLedColors(const LedColorMap& colors);

// The color-list text appended to `out`'s payload. The checked form makes
// the kCheckRangeAndIds checks in the same pass and answers false on the
// first record that fails them, leaving `out` as it was; it needs room for
// count * kMaxCheckedRecordText + kCheckedListSlack bytes, made ahead or
// grown here. kFastest takes the wide writer (api/color_records_wide.h)
// where the CPU has it; kOneByOne is there for the tests, to compare them.
enum class RecordWriter { kFastest, kOneByOne };
bool putCheckedLedColors(FrameBuffer& out, int32_t count, const HexlumeLedColor* colors,
                         RecordWriter writer = RecordWriter::kFastest);
void putLedColors(FrameBuffer& out, const LedColorMap& colors);

// Reads records until the text ends or stops making sense; never yields a
// half-read record.
std::vector<HexlumeLedColor> decodeLedColors(const std::string& text);

// {"method": methodName, "params": {"ledsColors": color-list text}}.
Json buildColorsRequest(const char* methodName, int32_t count, const HexlumeLedColor* colors);

// The flush request; an empty map sends "ledsColorsByDeviceIndex": null.
Json buildFlushRequest(const DeviceColorMap& devices);

}  // namespace sdk
