// The color-list text read by formatted stream extraction: the behaviour
// that the library's decoder must keep, written the slow and obvious way.
#pragma once

#include <string>
#include <vector>

#include "hexlume.h"

namespace sdk::fuzz {

std::vector<HexlumeLedColor> decodeColorsByStream(const std::string& text);

}  // namespace sdk::fuzz
