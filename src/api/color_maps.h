// The maps in which colors wait: the per-device buffer and the queues of
// the asynchronous exports.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "hexlume.h"

namespace sdk {

using LedColorMap = std::unordered_map<int32_t, HexlumeLedColor>;  // by ledId
using DeviceColorMap = std::unordered_map<int32_t, LedColorMap>;   // by device index

}  // namespace sdk
