// Exact structural comparison of trees, without a test framework, so that
// the fuzzer can use it too.
#pragma once

#include <string>

#include "json/json.h"

namespace sdk {

// Kinds, numbers bit for bit, string bytes, elements in order, members by
// name. On a difference, `why` names the first one by its path.
bool sameJsonTree(const Json& expected, const Json& actual, std::string* why = nullptr);

// A readable dump: strings with every byte outside 0x20..0x7E in hex,
// numbers with 17 digits, objects sorted by name, invalid as <invalid>.
std::string describeTree(const Json& value);

// Text as a C-style literal, for messages.
std::string quoteText(const std::string& text);

}  // namespace sdk
