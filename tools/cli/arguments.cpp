/*
 * Turns command line text into numbers, colors and LED assignments, and colors back into text. The
 * parsers answer bad text with nullopt and no message, so the wording of an error is left to the
 * caller. The narrower ones build on the general ones: parseLedId filters the text before
 * parseInt32, parseNumber falls back on parseInt32 when there is no 0x prefix, and
 * parseLedAssignment hands what follows the '=' to parseColor.
 */
#include "arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sdk::cli {
namespace {

// Gives -1 for anything but a hex digit; callers must test for it before they combine digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<int32_t> parseInt32(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // A leftover character rejects "12x". The explicit limits matter where long long is wider than
    // int32: 2147483648 converts without ERANGE and is refused here.
    if (*end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<double> parseSeconds(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", and turns "1e999" into infinity; isfinite refuses them
    // all.
    if (*end != '\0' || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<Rgb> parseColor(const std::string& text) {
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (digits.size() != 6)
        return std::nullopt;
    int32_t parts[3];
    for (int i = 0; i < 3; ++i) {
        const int high = hexDigit(digits[2 * i]);
        const int low = hexDigit(digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "ff8000" gives 255, 128, 0: for the middle pair, 8 * 16 + 0.
        parts[i] = high * 16 + low;
    }
    return Rgb{parts[0], parts[1], parts[2]};
}

std::optional<int32_t> parseLedId(const std::string& text) {
    // Digits only: "+1" and " 1" are not ids.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::optional<int32_t> id = parseInt32(text);
    if (!id || *id > kMaxLedId)
        return std::nullopt;
    return id;
}

std::optional<int32_t> parseNumber(const std::string& text) {
    // A bare "0x" is too short for this branch and goes to parseInt32, which stops at the x and
    // refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        int64_t value = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            const int digit = hexDigit(text[i]);
            // Testing the value before it is multiplied keeps it far below the int64 limit,
            // however many digits follow.
            if (digit < 0 || value > (INT64_C(1) << 32))
                return std::nullopt;
            value = value * 16 + digit;
        }
        if (value > INT32_MAX)
            return std::nullopt;
        return static_cast<int32_t>(value);
    }
    return parseInt32(text);
}

std::optional<LedAssignment> parseLedAssignment(const std::string& text) {
    const size_t eq = text.find('=');
    // Only an empty name is refused here; whether the name is an id or a letter is for the caller
    // to test.
    if (eq == std::string::npos || eq == 0)
        return std::nullopt;
    const std::optional<Rgb> color = parseColor(text.substr(eq + 1));
    if (!color)
        return std::nullopt;
    return LedAssignment{text.substr(0, eq), *color};
}

bool isKeyLetter(const std::string& text) {
    return text.size() == 1 &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

std::string hexColor(int32_t r, int32_t g, int32_t b) {
    char text[16];
    // The masks hold each part to two digits, so the text is six characters for any input.
    std::snprintf(text, sizeof text, "%02x%02x%02x", static_cast<unsigned>(r) & 0xff,
                  static_cast<unsigned>(g) & 0xff, static_cast<unsigned>(b) & 0xff);
    return text;
}

}  // namespace sdk::cli
