// JSON value trees: an owning handle (Json) over a small polymorphic class
// tree (JsonValue and its seven kinds). Every read is forgiving: a missing
// member, a wrong kind, an index out of range or a handle moved from answers
// with a neutral value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/json_arena.h"
#include "json/json_list.h"

namespace sdk {

class Json;
union JsonSharedHandle;

// Kind codes returned by `type`.
enum JsonType : int {
    kJsonTypeInvalid = -1,
    kJsonTypeNull = 0,
    kJsonTypeBool = 1,
    kJsonTypeNumber = 2,
    kJsonTypeString = 3,
    kJsonTypeArray = 4,
    kJsonTypeObject = 5,
};

class JsonValue {
  public:
    // Every kind lives in a JSON block (json_arena.h).
    static void* operator new(std::size_t size) { return allocateJsonBlock(size); }
    static void* operator new(std::size_t size, JsonParseArena& arena) {
        return allocateJsonBlock(size, &arena);
    }
    static void operator delete(void* block) noexcept { releaseJsonBlock(block); }
    static void operator delete(void* block, JsonParseArena&) noexcept { releaseJsonBlock(block); }

    virtual ~JsonValue() = default;
    virtual int type() const = 0;
    virtual bool hasMember(const std::string& name) const;
    virtual Json getElement(int index) const;
    virtual Json& element(int index);
    virtual Json getMember(const std::string& name) const;
    virtual Json& member(const std::string& name);
    virtual void setElement(int index, Json&& value);
    virtual void setElement(int index, const Json& value);
    virtual void setMember(const std::string& name, Json&& value);
    virtual void setMember(const std::string& name, const Json& value);
    virtual void append(Json&& value);
    virtual void append(const Json& value);
    virtual int size() const;
    virtual bool isValid() const;
    virtual bool isNull() const;
    virtual bool asBool() const;
    virtual int asInt() const;
    virtual double asDouble() const;
    virtual std::string asString() const;
    // Appends the compact JSON text of the value.
    virtual void write(std::string& out) const = 0;
    virtual JsonValue* clone() const = 0;

  protected:
    constexpr JsonValue() = default;
    JsonValue(const JsonValue&) = default;
    JsonValue& operator=(const JsonValue&) = default;
};

// Shared targets of reference-returning access that finds nothing. Created
// once and never destroyed, so threads still reading JSON while static
// destructors run stay safe. Assigning to or moving from them has no effect.
Json& indexInvalid();
Json& memberInvalid();

class Json {
  public:
    Json();
    Json(bool value);
    Json(int value);
    Json(double value);
    Json(const char* text);
    // Any other pointer would silently become a bool.
    template <typename T,
              typename = std::enable_if_t<!std::is_same<std::remove_cv_t<T>, char>::value>>
    Json(T*) = delete;
    Json(const std::string& text);
    Json(std::string&& text);
    // Takes ownership; a null pointer gives an invalid value.
    explicit Json(std::unique_ptr<JsonValue> value);

    Json(const Json& other);
    Json(Json&& other) noexcept;
    Json& operator=(const Json& other) &;
    Json& operator=(Json&& other) & noexcept;
    ~Json();

    static Json invalid();

    // Promotes null to an object; on any other kind but an object it
    // returns memberInvalid().
    Json& operator[](const std::string& name);
    // Copies; never insert.
    Json operator[](const std::string& name) const { return get(name); }
    Json operator[](int index) const { return get(index); }
    // Also a copy: without it j[0] on a non-const handle would be ambiguous.
    // Assignment to the temporary does not compile.
    Json operator[](int index) { return get(index); }
    Json get(const std::string& name) const;
    Json get(int index) const;

    void set(const std::string& name, Json&& value);
    void set(const std::string& name, const Json& value);
    void set(int index, Json&& value);
    void set(int index, const Json& value);
    void append(Json&& value);
    void append(const Json& value);

    int type() const { return value_->type(); }
    bool hasMember(const std::string& name) const { return value_->hasMember(name); }
    int size() const { return value_->size(); }
    bool isValid() const { return value_->isValid(); }
    bool isNull() const { return value_->isNull(); }
    bool asBool() const { return value_->asBool(); }
    int asInt() const { return value_->asInt(); }
    double asDouble() const { return value_->asDouble(); }
    std::string asString() const { return value_->asString(); }

    // Copy-free reads for hot loops.
    // The member of that name, or null when absent or not an object.
    const Json* find(std::string_view name) const;
    // The element itself, or indexInvalid() when absent or not an array.
    const Json& at(int index) const;
    // The text of a string value, else empty; valid while the value lives.
    std::string_view asStringView() const;
    // Calls f(const std::string& name, const Json& value) for each member of
    // an object, in the order the names were first set; nothing for other
    // kinds.
    template <class F>
    void forEachMember(F&& f) const;

    const JsonValue& value() const { return *value_; }

    void write(std::string& out) const { value_->write(out); }
    std::string toString() const;

    static Json parse(const std::string& text);
    static Json parse(const char* data, std::size_t length);

  private:
    friend union JsonSharedHandle;
    constexpr explicit Json(JsonValue* immortal, int) noexcept : value_(immortal) {}

    void promote(int kind);
    void release() noexcept;

    JsonValue* value_;
};

class JsonInvalidValue final : public JsonValue {
  public:
    constexpr JsonInvalidValue() = default;
    int type() const override { return kJsonTypeInvalid; }
    bool isValid() const override { return false; }
    bool isNull() const override { return true; }
    void write(std::string& out) const override;
    JsonValue* clone() const override;
};

class JsonNullValue final : public JsonValue {
  public:
    int type() const override { return kJsonTypeNull; }
    bool isNull() const override { return true; }
    void write(std::string& out) const override;
    JsonValue* clone() const override;
};

class JsonBoolValue final : public JsonValue {
  public:
    explicit JsonBoolValue(bool v) : value(v) {}
    int type() const override { return kJsonTypeBool; }
    bool asBool() const override { return value; }
    void write(std::string& out) const override;
    JsonValue* clone() const override;

    bool value;
};

class JsonNumberValue final : public JsonValue {
  public:
    explicit JsonNumberValue(int v) : value(v) {}
    explicit JsonNumberValue(double v) : value(v) {}
    int type() const override { return kJsonTypeNumber; }
    int asInt() const override;
    double asDouble() const override { return value; }
    void write(std::string& out) const override;
    JsonValue* clone() const override;

    double value;
};

class JsonStringValue final : public JsonValue {
  public:
    explicit JsonStringValue(std::string v) : value(std::move(v)) {}
    int type() const override { return kJsonTypeString; }
    std::string asString() const override { return value; }
    void write(std::string& out) const override;
    JsonValue* clone() const override;

    std::string value;
};

class JsonArrayValue final : public JsonValue {
  public:
    int type() const override { return kJsonTypeArray; }
    Json getElement(int index) const override;
    Json& element(int index) override;
    void setElement(int index, Json&& value) override;
    void setElement(int index, const Json& value) override;
    void append(Json&& value) override;
    void append(const Json& value) override;
    int size() const override;
    void write(std::string& out) const override;
    JsonValue* clone() const override;

    bool inRange(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < elements.size();
    }

    JsonList<Json> elements;
};

struct JsonMember {
    JsonMember(std::string_view n, Json&& v) : name(n), value(std::move(v)) {}

    std::string name;
    Json value;
};

class JsonObjectValue final : public JsonValue {
  public:
    int type() const override { return kJsonTypeObject; }
    bool hasMember(const std::string& name) const override;
    Json getMember(const std::string& name) const override;
    Json& member(const std::string& name) override;
    void setMember(const std::string& name, Json&& value) override;
    void setMember(const std::string& name, const Json& value) override;
    void write(std::string& out) const override;
    JsonValue* clone() const override;

    const Json* find(std::string_view name) const;
    Json* find(std::string_view name);
    // Replaces the value of a member of that name, keeping its place, or
    // appends a new member.
    Json& insertOrAssign(std::string_view name, Json&& value);
    // Room for `count` members; from `arena` when it can serve the block.
    void reserve(std::size_t count, JsonParseArena* arena = nullptr) {
        members_.reserve(count, arena);
    }
    const JsonList<JsonMember>& members() const { return members_; }

  private:
    // Small objects (every reply's) are searched member by member; larger
    // ones also keep an open-addressing table of member positions (plus 1,
    // 0 for a free slot) by name hash.
    static constexpr std::size_t kLinearMembers = 8;

    std::size_t slotOf(std::string_view name) const;
    void rebuildIndex();

    JsonList<JsonMember> members_;
    JsonList<std::uint32_t> index_;
};

template <class F>
void Json::forEachMember(F&& f) const {
    if (value_->type() != kJsonTypeObject)
        return;
    for (const JsonMember& member : static_cast<const JsonObjectValue*>(value_)->members())
        f(member.name, member.value);
}

}  // namespace sdk
