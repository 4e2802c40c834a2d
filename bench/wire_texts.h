// Realistic texts and colors for the benchmarks: what a host answers and
// what an application sends.
#pragma once

#include <string>
#include <vector>

#include "hexlume.h"

namespace sdk::bench {

// A payload as it travels: the JSON text and a zero byte.
std::string payloadOf(const std::string& json);

// The requests the library sends, written here on their own so that the
// frames it sends can be checked against them.
std::string setColorsRequestJson(const std::vector<HexlumeLedColor>& colors);
std::string positionsRequestJson();
std::string deviceInfoRequestJson(int deviceIndex);

std::string handshakeReplyJson();
std::string setColorsReplyJson();
// Positions of LEDs 1..count on a 19.05 mm key grid, two decimals.
std::string positionsReplyJson(int count);
// An LED controller with two channels and five attached devices.
std::string deviceInfoReplyJson();

// `count` distinct LEDs (ids from 1) with colors of every width.
std::vector<HexlumeLedColor> ledColors(int count);

}  // namespace sdk::bench
