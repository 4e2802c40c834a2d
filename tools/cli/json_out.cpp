/*
 * Builds JSON text by appending to one string, with the commas placed by separate(), which each
 * value, key and opening bracket calls first. The writer does not check the nesting: the caller
 * must match every begin with its end and put a key before each value in an object.
 */
#include "json_out.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sdk::cli {

std::string jsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    // Bytes above 0x7f pass as they are: the host's texts are UTF-8.
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Writes a comma unless this is the first element of its container or the value that follows a
// key. For {"a":1,"b":2} the comma comes from key("b"); the 2 only clears afterKey_.
void JsonOut::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back())
            out_ += ',';
        first_.back() = false;
    }
}

JsonOut& JsonOut::beginObject() {
    separate();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

JsonOut& JsonOut::endObject() {
    out_ += '}';
    first_.pop_back();
    return *this;
}

JsonOut& JsonOut::beginArray() {
    separate();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonOut& JsonOut::endArray() {
    out_ += ']';
    first_.pop_back();
    return *this;
}

JsonOut& JsonOut::key(std::string_view name) {
    separate();
    out_ += jsonQuoted(name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonOut& JsonOut::value(std::string_view text) {
    separate();
    out_ += jsonQuoted(text);
    return *this;
}

JsonOut& JsonOut::value(const char* text) {
    return text ? value(std::string_view(text)) : null();
}

JsonOut& JsonOut::value(int64_t number) {
    separate();
    out_ += std::to_string(number);
    return *this;
}

JsonOut& JsonOut::value(double number) {
    // JSON has no infinity or NaN. null() calls separate() itself, so this must return before the
    // call below.
    if (!std::isfinite(number))
        return null();
    separate();
    // The shortest of the two forms that reads back as the same number.
    char text[32];
    // 0.1 survives 15 digits; 0.1 + 0.2 would read back as 0.3 and so gets 17.
    std::snprintf(text, sizeof text, "%.15g", number);
    if (std::strtod(text, nullptr) != number)
        std::snprintf(text, sizeof text, "%.17g", number);
    out_ += text;
    return *this;
}

JsonOut& JsonOut::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    return *this;
}

JsonOut& JsonOut::null() {
    separate();
    out_ += "null";
    return *this;
}

}  // namespace sdk::cli
