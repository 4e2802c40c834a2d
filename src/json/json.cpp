// The owning handle and the two shared invalid values.
#include "json/json.h"

namespace sdk {

namespace {

Json* newSharedInvalid() {
    return new Json(Json::invalid());
}

bool isShared(const Json* handle) {
    return handle == &indexInvalid() || handle == &memberInvalid();
}

}  // namespace

// Deliberately leaked: see the header.
Json& indexInvalid() {
    static Json* const handle = newSharedInvalid();
    return *handle;
}

Json& memberInvalid() {
    static Json* const handle = newSharedInvalid();
    return *handle;
}

Json::Json() : value_(new JsonNullValue) {}
Json::Json(bool value) : value_(new JsonBoolValue(value)) {}
Json::Json(int value) : value_(new JsonNumberValue(value)) {}
Json::Json(double value) : value_(new JsonNumberValue(value)) {}
Json::Json(const char* text) : value_(new JsonStringValue(text ? text : "")) {}
Json::Json(const std::string& text) : value_(new JsonStringValue(text)) {}
Json::Json(std::string&& text) : value_(new JsonStringValue(std::move(text))) {}
Json::Json(std::unique_ptr<JsonValue> value)
    : value_(value ? value.release() : new JsonInvalidValue) {}

Json::Json(const Json& other) : value_(other.value_->clone()) {}

Json::Json(Json&& other) noexcept : value_(other.value_) {
    if (isShared(&other))
        value_ = new JsonInvalidValue;
    else
        other.value_ = nullptr;
}

Json& Json::operator=(const Json& other) & {
    if (this != &other && !isShared(this)) {
        JsonValue* copy = other.value_->clone();
        delete value_;
        value_ = copy;
    }
    return *this;
}

Json& Json::operator=(Json&& other) & noexcept {
    if (this != &other && !isShared(this) && !isShared(&other)) {
        JsonValue* taken = other.value_;
        other.value_ = nullptr;
        delete value_;
        value_ = taken;
    } else if (isShared(&other) && !isShared(this)) {
        delete value_;
        value_ = new JsonInvalidValue;
    }
    return *this;
}

Json::~Json() {
    delete value_;
}

Json Json::invalid() {
    return Json(std::unique_ptr<JsonValue>(new JsonInvalidValue));
}

void Json::promote(int kind) {
    if (value_->type() != JsonTypeNull)
        return;
    JsonValue* replacement;
    if (kind == JsonTypeObject)
        replacement = new JsonObjectValue;
    else
        replacement = new JsonArrayValue;
    delete value_;
    value_ = replacement;
}

Json& Json::operator[](const std::string& name) {
    promote(JsonTypeObject);
    return value_->member(name);
}

Json Json::get(const std::string& name) const {
    return value_->getMember(name);
}
Json Json::get(int index) const {
    return value_->getElement(index);
}

void Json::set(const std::string& name, Json&& value) {
    promote(JsonTypeObject);
    value_->setMember(name, std::move(value));
}

void Json::set(const std::string& name, const Json& value) {
    promote(JsonTypeObject);
    value_->setMember(name, value);
}

void Json::set(int index, Json&& value) {
    value_->setElement(index, std::move(value));
}
void Json::set(int index, const Json& value) {
    value_->setElement(index, value);
}

void Json::append(Json&& value) {
    promote(JsonTypeArray);
    value_->append(std::move(value));
}

void Json::append(const Json& value) {
    promote(JsonTypeArray);
    value_->append(value);
}

const Json* Json::find(const std::string& name) const {
    if (value_->type() != JsonTypeObject)
        return nullptr;
    const auto& members = static_cast<const JsonObjectValue*>(value_)->members;
    auto it = members.find(name);
    return it != members.end() ? &it->second : nullptr;
}

const Json& Json::at(int index) const {
    if (value_->type() != JsonTypeArray)
        return indexInvalid();
    const auto* array = static_cast<const JsonArrayValue*>(value_);
    return array->inRange(index) ? array->elements[index] : indexInvalid();
}

std::string_view Json::asStringView() const {
    if (value_->type() != JsonTypeString)
        return std::string_view();
    return static_cast<const JsonStringValue*>(value_)->value;
}

}  // namespace sdk
