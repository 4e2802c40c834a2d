/*
 * Decodes the input as color-list text and compares every later result with a slower or plainer
 * way of getting it. The decoded list drives the rest: it is encoded and decoded again, validated
 * under both flag values, and finally written into requests as an array, a queue and a device
 * buffer. The first mismatch ends the check with a message that shows the bytes or the colors
 * involved.
 */
#include <set>
#include <vector>

#include "api/led_colors.h"
#include "checks/color_reference.h"
#include "checks/fuzz_check.h"
#include "support/color_request_compare.h"

namespace sdk::fuzz {
namespace {

using Colors = std::vector<HexlumeLedColor>;

// Order matters, and the size test first keeps b[i] in range.
bool sameColors(const Colors& a, const Colors& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].ledId != b[i].ledId || a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) {
            return false;
        }
    }
    return true;
}

// Writes each color as id/r/g/b, so LED 60 in full red gives "[ 60/255/0/0 ]" and an empty list "[
// ]".
std::string describe(const Colors& colors) {
    std::string out = "[";
    for (const HexlumeLedColor& c : colors) {
        out += " " + std::to_string(c.ledId) + "/" + std::to_string(c.r) + "/" +
               std::to_string(c.g) + "/" + std::to_string(c.b);
    }
    return out + " ]";
}

bool inByte(int32_t value) {
    return value >= 0 && value <= 255;
}

// The color-array check written out plainly.
bool referenceCheck(const Colors& colors, uint32_t flags) {
    // An empty list is refused, whatever the flags.
    if (colors.empty()) {
        return false;
    }
    std::set<int32_t> seen;
    for (const HexlumeLedColor& c : colors) {
        // Channel values count only under kCheckRangeAndIds; with kCheckLedIds a red of 300
        // passes.
        if (flags == kCheckRangeAndIds && !(inByte(c.r) && inByte(c.g) && inByte(c.b))) {
            return false;
        }
        if (c.ledId < 0 || c.ledId > static_cast<int32_t>(kMaxLedId)) {
            return false;
        }
        // insert reports false for an id already seen, so a repeated LED is refused even when both
        // colors are equal.
        if (!seen.insert(c.ledId).second) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string checkColorList(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Colors decoded = decodeLedColors(text);
    const Colors reference = decodeColorsByStream(text);
    if (!sameColors(decoded, reference)) {
        return "decoder differs from stream extraction on " + showBytes(text) + ": " +
               describe(decoded) + " instead of " + describe(reference);
    }
    const auto count = static_cast<int32_t>(decoded.size());
    const std::string encoded = encodeLedColors(count, decoded.data());
    // Compares the values, not the text, since the input may spell the same list differently, for
    // example with spaces.
    if (!sameColors(decodeLedColors(encoded), decoded)) {
        return "re-encoded list " + showBytes(encoded) + " reads back differently";
    }
    if (decoded.empty() != encoded.empty()) {
        return "an empty list must encode as the empty text, and only it";
    }
    for (const uint32_t flags : {kCheckLedIds, kCheckRangeAndIds}) {
        if (checkLedColors(count, decoded.data(), flags) != referenceCheck(decoded, flags)) {
            return "checkLedColors with flags " + std::to_string(flags) + " wrong on " +
                   describe(decoded);
        }
    }
    // The color-writing requests put straight into a frame, against the JSON
    // writer: the records as an array, as a queue and as one device's buffer.
    LedColorMap queue;
    for (const HexlumeLedColor& c : decoded) {
        // A repeated id keeps its last color, so the queue can be shorter than the decoded list.
        queue[c.ledId] = c;
    }
    // Three records give devices 3 and -3, the second without colors, so a negative index and an
    // empty map are covered too.
    const DeviceColorMap devices = {{count, queue}, {-count, LedColorMap()}};
    // In id order, once each, the records take the wide writer where the CPU
    // has one.
    Colors rising;
    for (const auto& entry : queue) {
        rising.push_back(entry.second);
    }
    // All four comparisons run while this list is built; the loop then reports the first
    // difference.
    for (const std::string& difference :
         {test::compareSetColorsRequest(count, decoded.data()),
          test::compareSetColorsRequest(static_cast<int32_t>(rising.size()), rising.data()),
          test::compareQueuedColorsRequest(queue), test::compareFlushRequest(devices)}) {
        if (!difference.empty()) {
            return "color request on " + describe(decoded) + ": " + difference;
        }
    }
    return {};
}

}  // namespace sdk::fuzz
