// Building expected trees and comparing trees exactly in tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "json/json.h"

namespace sdk {

Json jsonArray(std::initializer_list<Json> elements);
Json jsonObject(std::initializer_list<std::pair<std::string, Json>> members);
Json emptyJsonArray();
Json emptyJsonObject();

// Kinds, numbers bit for bit, string bytes, elements in order, members by
// name. The message names the first difference by its path.
::testing::AssertionResult sameTree(const Json& expected, const Json& actual);

// A readable dump for failure messages: strings with every byte outside
// 0x20..0x7E in hex, numbers with 17 digits, invalid values as <invalid>.
std::string describeTree(const Json& value);

// Text as a C-style literal, for naming table rows.
std::string quoteText(const std::string& text);

}  // namespace sdk
