// The color-writing requests both ways: built as JSON values and written by
// the JSON writer, and written straight into a frame. Each answers "" when
// the two agree byte for byte (refusals included), else what differs.
#pragma once

#include <string>
#include <vector>

#include "api/color_request.h"
#include "api/envelope.h"
#include "api/led_colors.h"

namespace sdk::test {

inline std::string payloadText(const FrameBuffer& frame) {
    return frame.empty()
               ? std::string()
               : std::string(reinterpret_cast<const char*>(frame.payload()), frame.size());
}

inline std::string differenceOf(const std::string& expected, const std::string& written) {
    if (expected == written) {
        return {};
    }
    std::size_t at = 0;
    while (at < expected.size() && at < written.size() && expected[at] == written[at]) {
        ++at;
    }
    return "texts part at byte " + std::to_string(at) + " of " + std::to_string(expected.size()) +
           "/" + std::to_string(written.size()) + ": \"" + expected.substr(at, 40) +
           "\" expected, \"" + written.substr(at, 40) + "\" written";
}

// HexlumeSetLedsColors: checks, then the request.
inline std::string compareSetColorsRequest(int32_t count, const HexlumeLedColor* colors) {
    const bool accepted = checkLedColors(count, colors, kCheckRangeAndIds);
    FrameBuffer frame;
    if (putSetColorsRequest(frame, count, colors) != accepted) {
        return accepted ? "the frame writer refused colors the checks accept"
                        : "the frame writer accepted colors the checks refuse";
    }
    if (!accepted) {
        return {};
    }
    return differenceOf(buildColorsRequest(method::kSetLedsColors, count, colors).toString(),
                        payloadText(frame));
}

// The asynchronous colors' request, over a queue in the map's order.
inline std::string compareQueuedColorsRequest(const LedColorMap& colors) {
    std::vector<HexlumeLedColor> records;
    for (const auto& entry : colors) {
        records.push_back(entry.second);
    }
    FrameBuffer frame;
    putSetColorsRequest(frame, colors);
    return differenceOf(buildColorsRequest(method::kSetLedsColors,
                                           static_cast<int32_t>(records.size()), records.data())
                            .toString(),
                        payloadText(frame));
}

inline std::string compareFlushRequest(const DeviceColorMap& devices) {
    FrameBuffer frame;
    putFlushRequest(frame, devices);
    return differenceOf(buildFlushRequest(devices).toString(), payloadText(frame));
}

}  // namespace sdk::test
