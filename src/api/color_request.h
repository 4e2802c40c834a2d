// The color-writing requests put straight into a frame: the envelope text
// around the color lists, the lists written in place, nothing copied again.
// The text is the JSON writer's for the same request, byte for byte.
#pragma once

#include <cstdint>

#include "api/color_maps.h"
#include "hexlume.h"
#include "transport/frame_buffer.h"

namespace sdk {

// The request of buildColorsRequest(method::kSetLedsColors, count, colors),
// the checks of checkLedColors(count, colors, kCheckRangeAndIds) made while
// the list is written. False when they fail; the frame then holds nothing
// worth sending.
bool putSetColorsRequest(FrameBuffer& out, int32_t count, const HexlumeLedColor* colors);

// The same request over the records of the map, in its order, unchecked.
void putSetColorsRequest(FrameBuffer& out, const LedColorMap& colors);

// The request of buildFlushRequest(devices).
void putFlushRequest(FrameBuffer& out, const DeviceColorMap& devices);

}  // namespace sdk
