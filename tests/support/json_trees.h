// Building expected trees and asserting tree equality in tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "json/json.h"
#include "support/json_tree_compare.h"

namespace sdk {

Json jsonArray(std::initializer_list<Json> elements);
Json jsonObject(std::initializer_list<std::pair<std::string, Json>> members);
Json emptyJsonArray();
Json emptyJsonObject();

// sameJsonTree as a test assertion, with both trees in the message.
::testing::AssertionResult sameTree(const Json& expected, const Json& actual);

}  // namespace sdk
