// Reads JSON text straight from memory. Its results must equal those of the
// original one-character-look-ahead stream reader on every input, so every
// quirk below (blanks, escapes, "[]" as null, number extraction) is kept.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>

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

class Reader {
  public:
    Reader(const char* data, std::size_t length) : p_(data), end_(data + length) {}

    // Null when the text is invalid.
    ValuePtr readValue(int depth);

  private:
    void skipBlanks() {
        while (p_ != end_ && isBlank(*p_))
            ++p_;
    }

    ValuePtr readNumber();
    bool readLiteral(const char* word, std::size_t length);
    // False when the end of the text cut the string off.
    bool readString(std::string& out);
    ValuePtr readArray(int depth);
    ValuePtr readObject(int depth);

    const char* p_;
    const char* end_;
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
            return readLiteral("null", 4) ? ValuePtr(new JsonNullValue) : nullptr;
        case 'f':
            return readLiteral("false", 5) ? ValuePtr(new JsonBoolValue(false)) : nullptr;
        case 't':
            return readLiteral("true", 4) ? ValuePtr(new JsonBoolValue(true)) : nullptr;
        default:
            break;
    }
    ++p_;
    if (c == '"') {
        std::unique_ptr<JsonStringValue> text(new JsonStringValue(std::string()));
        // A cut-off string stands on its own, but fails any container.
        if (!readString(text->value) && depth > 0)
            return nullptr;
        return text;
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
    while (p != end_) {
        char c = *p;
        if (isDigit(c)) {
            mantissa = true;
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
        return ValuePtr(new JsonNumberValue(*begin == '-' ? -value : value));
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
    return ValuePtr(new JsonNumberValue(value));
}

bool Reader::readString(std::string& out) {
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

ValuePtr Reader::readArray(int depth) {
    skipBlanks();
    if (p_ == end_)
        return nullptr;
    if (*p_ == ']') {
        ++p_;
        return ValuePtr(new JsonNullValue);
    }
    std::unique_ptr<JsonArrayValue> array(new JsonArrayValue);
    for (;;) {
        ValuePtr element = readValue(depth);
        if (!element)
            return nullptr;
        array->elements.emplace_back(std::move(element));
        skipBlanks();
        if (p_ == end_)
            return nullptr;
        char c = *p_++;
        if (c == ']')
            return array;
        if (c != ',')
            return nullptr;
    }
}

ValuePtr Reader::readObject(int depth) {
    skipBlanks();
    if (p_ == end_)
        return nullptr;
    char c = *p_++;
    if (c == '}')
        return ValuePtr(new JsonNullValue);
    if (c != '"')
        return nullptr;
    std::unique_ptr<JsonObjectValue> object(new JsonObjectValue);
    for (;;) {
        std::string name;
        if (!readString(name))
            return nullptr;
        skipBlanks();
        if (p_ == end_ || *p_++ != ':')
            return nullptr;
        ValuePtr value = readValue(depth);
        if (!value)
            return nullptr;
        object->members.insert_or_assign(std::move(name), Json(std::move(value)));
        skipBlanks();
        if (p_ == end_)
            return nullptr;
        c = *p_++;
        if (c == '}')
            return object;
        if (c != ',')
            return nullptr;
        skipBlanks();
        if (p_ == end_ || *p_++ != '"')
            return nullptr;
    }
}

}  // namespace

Json readJson(const char* data, std::size_t length) {
    const JsonParseArena arena;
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
