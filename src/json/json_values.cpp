// The value kinds' operations, apart from writing (json_writer.cpp).
#include <climits>
#include <cmath>

#include "json/json.h"

namespace sdk {

bool JsonValue::hasMember(const std::string&) const {
    return false;
}
Json JsonValue::getElement(int) const {
    return Json::invalid();
}
Json& JsonValue::element(int) {
    return indexInvalid();
}
Json JsonValue::getMember(const std::string&) const {
    return Json::invalid();
}
Json& JsonValue::member(const std::string&) {
    return memberInvalid();
}
void JsonValue::setElement(int, Json&&) {}
void JsonValue::setElement(int, const Json&) {}
void JsonValue::setMember(const std::string&, Json&&) {}
void JsonValue::setMember(const std::string&, const Json&) {}
void JsonValue::append(Json&&) {}
void JsonValue::append(const Json&) {}
int JsonValue::size() const {
    return -1;
}
bool JsonValue::isValid() const {
    return true;
}
bool JsonValue::isNull() const {
    return false;
}
bool JsonValue::asBool() const {
    return false;
}
int JsonValue::asInt() const {
    return 0;
}
double JsonValue::asDouble() const {
    return 0.0;
}
std::string JsonValue::asString() const {
    return std::string();
}

JsonValue* JsonInvalidValue::clone() const {
    return new JsonInvalidValue(*this);
}
JsonValue* JsonNullValue::clone() const {
    return new JsonNullValue(*this);
}
JsonValue* JsonBoolValue::clone() const {
    return new JsonBoolValue(*this);
}
JsonValue* JsonNumberValue::clone() const {
    return new JsonNumberValue(*this);
}
JsonValue* JsonStringValue::clone() const {
    return new JsonStringValue(*this);
}
JsonValue* JsonArrayValue::clone() const {
    return new JsonArrayValue(*this);
}
JsonValue* JsonObjectValue::clone() const {
    return new JsonObjectValue(*this);
}

int JsonNumberValue::asInt() const {
    // The truncated value must fit; NaN fails both comparisons.
    if (value > -2147483649.0 && value < 2147483648.0)
        return static_cast<int>(value);
    return INT_MIN;
}

Json JsonArrayValue::getElement(int index) const {
    return inRange(index) ? elements[index] : Json::invalid();
}

Json& JsonArrayValue::element(int index) {
    return inRange(index) ? elements[index] : indexInvalid();
}

void JsonArrayValue::setElement(int index, Json&& value) {
    if (inRange(index))
        elements[index] = std::move(value);
}

void JsonArrayValue::setElement(int index, const Json& value) {
    if (inRange(index))
        elements[index] = value;
}

void JsonArrayValue::append(Json&& value) {
    elements.push_back(std::move(value));
}

void JsonArrayValue::append(const Json& value) {
    // Copy first: the value may be the handle that owns this array.
    Json copy(value);
    elements.push_back(std::move(copy));
}

int JsonArrayValue::size() const {
    return static_cast<int>(elements.size());
}

bool JsonObjectValue::hasMember(const std::string& name) const {
    return members.find(name) != members.end();
}

Json JsonObjectValue::getMember(const std::string& name) const {
    auto it = members.find(name);
    return it != members.end() ? it->second : Json::invalid();
}

Json& JsonObjectValue::member(const std::string& name) {
    return members[name];
}

void JsonObjectValue::setMember(const std::string& name, Json&& value) {
    members.insert_or_assign(name, std::move(value));
}

void JsonObjectValue::setMember(const std::string& name, const Json& value) {
    // Copy first: the value may be the handle that owns this object.
    Json copy(value);
    members.insert_or_assign(name, std::move(copy));
}

}  // namespace sdk
