// A deliberately plain reader that follows the stream algorithm
// step by step (one character of look-ahead, formatted extraction of
// numbers). The fast reader must agree with it on every input.
#pragma once

#include <string>

#include "json/json.h"

namespace sdk {

Json readJsonByStream(const std::string& text);

}  // namespace sdk
