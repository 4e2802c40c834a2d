// The value kinds' operations, apart from writing (json_writer.cpp).
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

#include "json/json.h"

namespace sdk {

// Gives the value kinds a shared base of harmless answers and lets the array and object kinds
// replace those that apply to them. A wrong-kind read yields invalid, false, zero or an empty
// string, and a wrong-kind write is dropped. Objects keep their members in a list in insertion
// order. Past a size threshold a hash index is built over that list, and lookups and insertions
// must then agree on its slots.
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
// Tells a kind without a size of its own from an empty array, whose size is 0.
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

// Here and in the overrides below, the result is a fresh heap object that the caller has to take
// over.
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

// Truncates toward zero, so -2147483648.5 still converts, while 2147483648.0 and the infinities
// end in INT_MIN.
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

// An index out of range leaves both the array and `value` as they were; the array grows through
// append.
void JsonArrayValue::setElement(int index, Json&& value) {
    if (inRange(index))
        elements[index] = std::move(value);
}

void JsonArrayValue::setElement(int index, const Json& value) {
    if (inRange(index))
        elements[index] = value;
}

void JsonArrayValue::append(Json&& value) {
    elements.emplaceBack(std::move(value));
}

void JsonArrayValue::append(const Json& value) {
    // Copy first: the value may be the handle that owns this array.
    Json copy(value);
    elements.emplaceBack(std::move(copy));
}

int JsonArrayValue::size() const {
    return static_cast<int>(elements.size());
}

bool JsonObjectValue::hasMember(const std::string& name) const {
    return find(name) != nullptr;
}

Json JsonObjectValue::getMember(const std::string& name) const {
    const Json* found = find(name);
    return found != nullptr ? *found : Json::invalid();
}

// A missing name is inserted with a default Json, so even a read through this reference adds a
// member; getMember leaves the object unchanged.
Json& JsonObjectValue::member(const std::string& name) {
    if (Json* found = find(name))
        return *found;
    return insertOrAssign(name, Json());
}

void JsonObjectValue::setMember(const std::string& name, Json&& value) {
    insertOrAssign(name, std::move(value));
}

void JsonObjectValue::setMember(const std::string& name, const Json& value) {
    // Copy first: the value may be the handle that owns this object.
    Json copy(value);
    insertOrAssign(name, std::move(copy));
}

namespace {

// An empty view may carry a null pointer, which memcmp must not be given even for zero bytes.
bool sameName(const std::string& stored, std::string_view name) {
    return stored.size() == name.size() &&
           (name.empty() || std::memcmp(stored.data(), name.data(), name.size()) == 0);
}

std::size_t hashOf(std::string_view name) {
    return std::hash<std::string_view>()(name);
}

}  // namespace

// The slot holding `name`, or the free slot where it would go.
std::size_t JsonObjectValue::slotOf(std::string_view name) const {
    // Works as a modulo only because rebuildIndex makes the slot count a power of two; an empty
    // index must not get here.
    const std::size_t mask = index_.size() - 1;
    // Linear probing with wrap-around: with 16 slots, hash 31 starts at slot 15 and goes on to
    // slot 0. It ends because the index is at most half full.
    for (std::size_t slot = hashOf(name) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = index_[slot];
        if (entry == 0 || sameName(members_[entry - 1].name, name))
            return slot;
    }
}

// Doubles from 16 until there are two slots per member and two spare: 7 members fit 16 slots, 8
// need 18 and so get 32.
void JsonObjectValue::rebuildIndex() {
    std::size_t slots = 16;
    while (slots < members_.size() * 2 + 2)
        slots *= 2;
    JsonList<std::uint32_t> fresh;
    fresh.reserve(slots);
    for (std::size_t i = 0; i < slots; ++i)
        fresh.emplaceBack(0u);
    // Must be in place before the loop below, since slotOf probes index_ itself.
    index_ = std::move(fresh);
    for (std::size_t i = 0; i < members_.size(); ++i)
        index_[slotOf(members_[i].name)] = static_cast<std::uint32_t>(i + 1);
}

const Json* JsonObjectValue::find(std::string_view name) const {
    // No index yet: the object is still small enough to scan.
    if (index_.empty()) {
        for (const JsonMember& member : members_)
            if (sameName(member.name, name))
                return &member.value;
        return nullptr;
    }
    const std::uint32_t entry = index_[slotOf(name)];
    return entry != 0 ? &members_[entry - 1].value : nullptr;
}

Json* JsonObjectValue::find(std::string_view name) {
    return const_cast<Json*>(static_cast<const JsonObjectValue*>(this)->find(name));
}

// An existing name keeps its position in the list and gets the new value, so names stay unique.
Json& JsonObjectValue::insertOrAssign(std::string_view name, Json&& value) {
    if (Json* found = find(name)) {
        *found = std::move(value);
        return *found;
    }
    JsonMember& added = members_.emplaceBack(name, std::move(value));
    if (members_.size() > kLinearMembers) {
        // Also true for the first index, whose size is still 0. Later, 16 slots accept an eighth
        // member, and the ninth forces a rebuild to 32.
        if (index_.size() < members_.size() * 2)
            rebuildIndex();
        else
            index_[slotOf(added.name)] = static_cast<std::uint32_t>(members_.size());
    }
    return added.value;
}

}  // namespace sdk
