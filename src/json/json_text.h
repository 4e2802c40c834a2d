// Pieces of the text reader and writer shared inside the JSON layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json.h"

namespace sdk {

// Deeper texts read as invalid rather than exhausting the stack.
constexpr int kJsonMaxDepth = 256;

void writeQuoted(std::string& out, std::string_view text);
void writeNumber(std::string& out, double value);
Json readJson(const char* data, std::size_t length);

}  // namespace sdk
