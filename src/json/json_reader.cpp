// Reads JSON text straight from memory. Its results must equal those of a
// one-character-look-ahead stream reader on every input, so every quirk
// below (blanks, escapes, "[]" as null, number extraction) is kept.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <system_error>
#include <vector>

#include "json/json_text.h"

namespace sdk {

namespace {

using ValuePtr = std::unique_ptr<JsonValue>;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Every byte outside 0x21..0x7E separates tokens.
bool isBlank(char c) {
    return static_cast<unsigned char>(c - 0x21) > 0x7E - 0x21;
}

char controlForEscape(char letter) {
    switch (letter) {
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case '"':
            return '"';
        default:
            return 0;
    }
}

// from_chars reports both overflow and underflow as out of range, while the
// stream extraction fails only on overflow and reads an underflow as zero.
// Out-of-range values are beyond 1e308 or below 1e-323, so the decimal
// magnitude of the leading digit tells them apart.
bool overflows(const char* begin, const char* end) {
    const char* p = begin;
    if (*p == '-')
        ++p;
    long long leading = 0;
    bool found = false;
    long long integerDigits = 0;
    for (; p != end && isDigit(*p); ++p) {
        if (found || *p != '0') {
            found = true;
            ++integerDigits;
        }
    }
    if (found) {
        leading = integerDigits - 1;
    } else if (p != end && *p == '.') {
        for (++p; p != end && isDigit(*p); ++p) {
            --leading;
            if (*p != '0') {
                found = true;
                break;
            }
        }
    }
    while (p != end && *p != 'e' && *p != 'E')
        ++p;
    long long exponent = 0;
    if (p != end) {
        ++p;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        for (; p != end && isDigit(*p); ++p) {
            if (exponent < 1000000000)
                exponent = exponent * 10 + (*p - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    return leading + exponent >= 0;
}

// Exact powers of ten, for decimals whose digits fit in a double's mantissa.
constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
constexpr int kMaxExactDigits = 15;

// A member read but not yet in its object. The name views the text, or one
// of the reader's own strings when it had escapes.
struct PendingMember {
    std::string_view name;
    Json value;
};

class Reader {
  public:
    Reader(const char* data, std::size_t length) : p_(data), end_(data + length) {}

    // Null when the text is invalid.
    ValuePtr readValue(int depth);

  private:
    template <class T, class... Args>
    ValuePtr make(Args&&... args) {
        return ValuePtr(new (arena_) T(std::forward<Args>(args)...));
    }

    void skipBlanks() {
        while (p_ != end_ && isBlank(*p_))
            ++p_;
    }

    ValuePtr readNumber();
    bool readLiteral(const char* word, std::size_t length);
    // False when the end of the text cut the string off.
    bool readString(std::string& out);
    bool readName(std::string_view& name);
    ValuePtr readArray(int depth);
    ValuePtr readObject(int depth);

    // Declared first, so that it hands its last slab to the tree only after
    // the stacks below are gone.
    JsonParseArena arena_;
    const char* p_;
    const char* end_;
    // The elements and members of the containers being read, innermost
    // last: each container takes its own when it closes, at its exact size.
    std::vector<Json> elements_;
    std::vector<PendingMember> members_;
    // Names that had escapes; a deque keeps them in place.
    std::deque<std::string> unescapedNames_;
};

ValuePtr Reader::readValue(int depth) {
    skipBlanks();
    if (p_ == end_)
        return nullptr;
    char c = *p_;
    if (c == '-' || isDigit(c))
        return readNumber();
    switch (c) {
        case 'n':
            return readLiteral("null", 4) ? make<JsonNullValue>() : nullptr;
        case 'f':
            return readLiteral("false", 5) ? make<JsonBoolValue>(false) : nullptr;
        case 't':
            return readLiteral("true", 4) ? make<JsonBoolValue>(true) : nullptr;
        default:
            break;
    }
    ++p_;
    if (c == '"') {
        std::string text;
        // A cut-off string stands on its own, but fails any container.
        if (!readString(text) && depth > 0)
            return nullptr;
        return make<JsonStringValue>(std::move(text));
    }
    if ((c == '[' || c == '{') && depth >= kJsonMaxDepth)
        return nullptr;
    if (c == '[')
        return readArray(depth + 1);
    if (c == '{')
        return readObject(depth + 1);
    return nullptr;
}

bool Reader::readLiteral(const char* word, std::size_t length) {
    if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0)
        return false;
    p_ += length;
    return true;
}

ValuePtr Reader::readNumber() {
    // Find where the stream extraction would stop: optional '-', digits, one
    // '.', then one exponent mark once a digit was seen, with its own sign.
    const char* begin = p_;
    const char* p = p_;
    if (*p == '-')
        ++p;
    bool mantissa = false;
    bool decimal = false;
    bool exponent = false;
    bool plain = true;
    int integerDigits = 0;
    int fractionDigits = 0;
    while (p != end_) {
        char c = *p;
        if (isDigit(c)) {
            mantissa = true;
            if (decimal)
                ++fractionDigits;
            else
                ++integerDigits;
        } else if (c == '.' && !decimal && !exponent) {
            decimal = true;
            plain = false;
        } else if ((c == 'e' || c == 'E') && !exponent && mantissa) {
            exponent = true;
            plain = false;
            ++p;
            if (p != end_ && (*p == '+' || *p == '-'))
                ++p;
            continue;
        } else {
            break;
        }
        ++p;
    }
    p_ = p;

    const char* digits = *begin == '-' ? begin + 1 : begin;
    if (plain && mantissa && p - digits <= 19) {
        // Up to 19 digits fit in 64 bits, and the conversion rounds exactly
        // as a decimal-to-double conversion would.
        std::uint64_t integer = 0;
        for (const char* d = digits; d != p; ++d)
            integer = integer * 10 + static_cast<unsigned>(*d - '0');
        double value = static_cast<double>(integer);
        return make<JsonNumberValue>(*begin == '-' ? -value : value);
    }
    if (decimal && !exponent && integerDigits > 0 && fractionDigits > 0 &&
        integerDigits + fractionDigits <= kMaxExactDigits) {
        // Both the digits as an integer and the power of ten are exact, so
        // the one rounding of the division is the correct one.
        std::uint64_t integer = 0;
        for (const char* d = digits; d != p; ++d)
            if (*d != '.')
                integer = integer * 10 + static_cast<unsigned>(*d - '0');
        const double value = static_cast<double>(integer) / kExactPowersOfTen[fractionDigits];
        return make<JsonNumberValue>(*begin == '-' ? -value : value);
    }

    double value = 0;
    auto result = std::from_chars(begin, p, value, std::chars_format::general);
    if (result.ptr != p)
        return nullptr;
    if (result.ec == std::errc::result_out_of_range) {
        if (overflows(begin, p))
            return nullptr;
        value = *begin == '-' ? -0.0 : 0.0;
    } else if (result.ec != std::errc()) {
        return nullptr;
    }
    return make<JsonNumberValue>(value);
}

bool Reader::readString(std::string& out) {
    const char* start = p_;
    while (p_ != end_ && *p_ != '"' && *p_ != '\\')
        ++p_;
    if (p_ != end_ && *p_ == '"') {
        out.assign(start, p_);
        ++p_;
        return true;
    }
    p_ = start;
    for (;;) {
        const char* run = p_;
        while (p_ != end_ && *p_ != '"' && *p_ != '\\')
            ++p_;
        out.append(run, p_);
        if (p_ == end_)
            return false;
        if (*p_++ == '"')
            return true;
        // A backslash: only the quote and five letters are escapes; before
        // anything else it stands for itself and the next byte is read anew.
        if (p_ == end_) {
            out.push_back('\\');
            return false;
        }
        char control = controlForEscape(*p_);
        if (control != 0) {
            out.push_back(control);
            ++p_;
        } else {
            out.push_back('\\');
        }
    }
}

bool Reader::readName(std::string_view& name) {
    const char* start = p_;
    while (p_ != end_ && *p_ != '"' && *p_ != '\\')
        ++p_;
    if (p_ != end_ && *p_ == '"') {
        name = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }
    p_ = start;
    unescapedNames_.emplace_back();
    if (!readString(unescapedNames_.back()))
        return false;
    name = unescapedNames_.back();
    return true;
}

ValuePtr Reader::readArray(int depth) {
    skipBlanks();
    if (p_ == end_)
        return nullptr;
    if (*p_ == ']') {
        ++p_;
        return make<JsonNullValue>();
    }
    const std::size_t base = elements_.size();
    for (;;) {
        ValuePtr element = readValue(depth);
        if (!element)
            return nullptr;
        elements_.emplace_back(std::move(element));
        skipBlanks();
        if (p_ == end_)
            return nullptr;
        char c = *p_++;
        if (c == ']')
            break;
        if (c != ',')
            return nullptr;
    }
    std::unique_ptr<JsonArrayValue> array(new (arena_) JsonArrayValue);
    array->elements.reserve(elements_.size() - base, &arena_);
    for (std::size_t i = base; i < elements_.size(); ++i)
        array->elements.emplaceBack(std::move(elements_[i]));
    elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end());
    return array;
}

ValuePtr Reader::readObject(int depth) {
    skipBlanks();
    if (p_ == end_)
        return nullptr;
    char c = *p_++;
    if (c == '}')
        return make<JsonNullValue>();
    if (c != '"')
        return nullptr;
    const std::size_t base = members_.size();
    for (;;) {
        std::string_view name;
        if (!readName(name))
            return nullptr;
        skipBlanks();
        if (p_ == end_ || *p_++ != ':')
            return nullptr;
        ValuePtr value = readValue(depth);
        if (!value)
            return nullptr;
        members_.push_back(PendingMember{name, Json(std::move(value))});
        skipBlanks();
        if (p_ == end_)
            return nullptr;
        c = *p_++;
        if (c == '}')
            break;
        if (c != ',')
            return nullptr;
        skipBlanks();
        if (p_ == end_ || *p_++ != '"')
            return nullptr;
    }
    std::unique_ptr<JsonObjectValue> object(new (arena_) JsonObjectValue);
    object->reserve(members_.size() - base, &arena_);
    // A name read twice keeps its first place and its last value.
    for (std::size_t i = base; i < members_.size(); ++i)
        object->insertOrAssign(members_[i].name, std::move(members_[i].value));
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end());
    return object;
}

}  // namespace

Json readJson(const char* data, std::size_t length) {
    Reader reader(data, length);
    return Json(reader.readValue(0));
}

Json Json::parse(const std::string& text) {
    return readJson(text.data(), text.size());
}

Json Json::parse(const char* data, std::size_t length) {
    return readJson(data, length);
}

}  // namespace sdk
