/*
 * Builds expected JSON trees from initializer lists and turns the tree comparison into a
 * GoogleTest result that carries the reason and both dumps.
 */
#include "support/json_trees.h"

namespace sdk {

Json jsonArray(std::initializer_list<Json> elements) {
    // Starting from an explicit array value, not a default Json, makes an empty list give a real
    // empty array; jsonObject does the same for objects.
    Json out = emptyJsonArray();
    for (const Json& element : elements)
        out.append(element);
    return out;
}

Json jsonObject(std::initializer_list<std::pair<std::string, Json>> members) {
    Json out = emptyJsonObject();
    for (const auto& member : members)
        out.set(member.first, member.second);
    return out;
}

Json emptyJsonArray() {
    return Json(std::unique_ptr<JsonValue>(new JsonArrayValue));
}

Json emptyJsonObject() {
    return Json(std::unique_ptr<JsonValue>(new JsonObjectValue));
}

::testing::AssertionResult sameTree(const Json& expected, const Json& actual) {
    std::string why;
    if (sameJsonTree(expected, actual, &why))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why << "\n  expected " << describeTree(expected)
                                         << "\n  actual   " << describeTree(actual);
}

}  // namespace sdk
