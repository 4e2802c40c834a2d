// The owning handle and the shared invalid values.
#include "json/json.h"

namespace sdk {

namespace {

// What a handle moved from and the two shared handles hold: made before any
// code runs and never destroyed, so they read as invalid even while static
// destructors run.
union MovedFromValue {
    constexpr MovedFromValue() : value() {}
    ~MovedFromValue() {}
    JsonInvalidValue value;
};
MovedFromValue movedFrom;

// This address doubles as the mark of a handle that owns nothing; release() compares against it.
constexpr JsonValue* movedFromValue() {
    return &movedFrom.value;
}

}  // namespace

// The handle is built by Json's private constexpr constructor, which allocates nothing, and the
// empty destructor keeps it from ever being destroyed.
union JsonSharedHandle {
    constexpr JsonSharedHandle() : handle(movedFromValue(), 0) {}
    ~JsonSharedHandle() {}
    Json handle;
};

namespace {

JsonSharedHandle sharedIndexInvalid;
JsonSharedHandle sharedMemberInvalid;

bool isShared(const Json* handle) {
    return handle == &sharedIndexInvalid.handle || handle == &sharedMemberInvalid.handle;
}

}  // namespace

Json& indexInvalid() {
    return sharedIndexInvalid.handle;
}

Json& memberInvalid() {
    return sharedMemberInvalid.handle;
}

Json::Json() : value_(new JsonNullValue) {}
Json::Json(bool value) : value_(new JsonBoolValue(value)) {}
Json::Json(int value) : value_(new JsonNumberValue(value)) {}
Json::Json(double value) : value_(new JsonNumberValue(value)) {}
// A null pointer becomes the empty string, since std::string must not be built from null.
Json::Json(const char* text) : value_(new JsonStringValue(text ? text : "")) {}
Json::Json(const std::string& text) : value_(new JsonStringValue(text)) {}
Json::Json(std::string&& text) : value_(new JsonStringValue(std::move(text))) {}
// Null is replaced here so that value_ always points to a value and the other methods can use it
// unchecked.
Json::Json(std::unique_ptr<JsonValue> value)
    : value_(value ? value.release() : new JsonInvalidValue) {}

Json::Json(const Json& other) : value_(other.value_->clone()) {}

// A shared handle is only read, never written, because other threads may be using it at the same
// time.
Json::Json(Json&& other) noexcept : value_(other.value_) {
    if (isShared(&other))
        value_ = movedFromValue();
    else
        other.value_ = movedFromValue();
}

void Json::release() noexcept {
    // The moved-from value has static storage and did not come from new, so it must not reach
    // delete.
    if (value_ != movedFromValue())
        delete value_;
}

Json& Json::operator=(const Json& other) & {
    if (this != &other && !isShared(this)) {
        // Cloned before the release: `other` may sit inside the tree this handle owns, and a clone
        // that throws leaves the old value in place.
        JsonValue* copy = other.value_->clone();
        release();
        value_ = copy;
    }
    return *this;
}

Json& Json::operator=(Json&& other) & noexcept {
    if (this != &other && !isShared(this) && !isShared(&other)) {
        // Taken out first, because `other` may be a member of this handle's own tree; release()
        // would then destroy it along with the value still to be moved.
        JsonValue* taken = other.value_;
        other.value_ = movedFromValue();
        release();
        value_ = taken;
    } else if (isShared(&other) && !isShared(this)) {
        release();
        value_ = movedFromValue();
    }
    return *this;
}

Json::~Json() {
    release();
}

Json Json::invalid() {
    return Json(std::unique_ptr<JsonValue>(new JsonInvalidValue));
}

// Changes null only; every other kind, invalid included, stays as it is. The replacement is
// allocated before the release, so a failed allocation leaves the null intact.
void Json::promote(int kind) {
    if (value_->type() != kJsonTypeNull)
        return;
    JsonValue* replacement;
    if (kind == kJsonTypeObject)
        replacement = new JsonObjectValue;
    else
        replacement = new JsonArrayValue;
    release();
    value_ = replacement;
}

// On a null handle even a mere lookup leaves an object behind; use find() or get() to read without
// changing the value.
Json& Json::operator[](const std::string& name) {
    promote(kJsonTypeObject);
    return value_->member(name);
}

Json Json::get(const std::string& name) const {
    return value_->getMember(name);
}
Json Json::get(int index) const {
    return value_->getElement(index);
}

void Json::set(const std::string& name, Json&& value) {
    promote(kJsonTypeObject);
    value_->setMember(name, std::move(value));
}

void Json::set(const std::string& name, const Json& value) {
    promote(kJsonTypeObject);
    value_->setMember(name, value);
}

// Unlike append(), setting by index does not promote, so a null handle stays null.
void Json::set(int index, Json&& value) {
    value_->setElement(index, std::move(value));
}
void Json::set(int index, const Json& value) {
    value_->setElement(index, value);
}

void Json::append(Json&& value) {
    promote(kJsonTypeArray);
    value_->append(std::move(value));
}

void Json::append(const Json& value) {
    promote(kJsonTypeArray);
    value_->append(value);
}

const Json* Json::find(std::string_view name) const {
    // The kind check is what makes the static_cast below valid. A null pointer means absent, while
    // a member holding JSON null is returned as a handle.
    if (value_->type() != kJsonTypeObject)
        return nullptr;
    return static_cast<const JsonObjectValue*>(value_)->find(name);
}

const Json& Json::at(int index) const {
    if (value_->type() != kJsonTypeArray)
        return indexInvalid();
    const auto* array = static_cast<const JsonArrayValue*>(value_);
    // inRange() rejects negative indexes before the cast, which would turn -1 into a huge
    // position.
    return array->inRange(index) ? array->elements[static_cast<std::size_t>(index)]
                                 : indexInvalid();
}

// The view points into the stored string, so replacing or destroying the value leaves it dangling.
// An empty string and a wrong kind look the same here; type() tells them apart.
std::string_view Json::asStringView() const {
    if (value_->type() != kJsonTypeString)
        return std::string_view();
    return static_cast<const JsonStringValue*>(value_)->value;
}

}  // namespace sdk
