/*
 * Converts between LedColor vectors and their text form in both directions. Parsing walks the text
 * once with a shared position that readInt and expect move forward only when they succeed, and the
 * first mismatch discards the records collected so far. Formatting writes the same separators, so
 * its output parses back to an equal list.
 */
#include "hostsim/color_list.h"

namespace sdk::hostsim {
namespace {

// One optionally signed decimal integer that fits an int; advances `pos`.
bool readInt(const std::string& text, size_t& pos, int& value) {
    size_t p = pos;
    bool negative = false;
    if (p < text.size() && text[p] == '-') {
        negative = true;
        ++p;
    }
    const size_t digitsStart = p;
    long long magnitude = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        magnitude = magnitude * 10 + (text[p] - '0');
        // Checking after each digit keeps the product far from overflowing long long. 2147483648
        // itself passes here because "-2147483648" is a valid int; without a minus sign the later
        // check refuses it.
        if (magnitude > 2147483648LL)
            return false;
        ++p;
    }
    if (p == digitsStart)
        return false;
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > 2147483647LL)
        return false;
    value = static_cast<int>(signedValue);
    pos = p;
    return true;
}

bool expect(const std::string& text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

}  // namespace

std::optional<std::vector<LedColor>> parseColorList(const std::string& text) {
    std::vector<LedColor> colors;
    size_t pos = 0;
    while (pos < text.size()) {
        // The separator is demanded only between records. After a trailing "#" the loop body goes
        // on to need a number, so "1,2,3,4#" is refused.
        if (!colors.empty() && !expect(text, pos, '#'))
            return std::nullopt;
        LedColor color;
        if (!readInt(text, pos, color.ledId) || !expect(text, pos, ',') ||
            !readInt(text, pos, color.r) || !expect(text, pos, ',') ||
            !readInt(text, pos, color.g) || !expect(text, pos, ',') ||
            !readInt(text, pos, color.b)) {
            return std::nullopt;
        }
        colors.push_back(color);
    }
    return colors;
}

std::string formatColorList(const std::vector<LedColor>& colors) {
    std::string text;
    // A typical full record such as "104,255,255,255#" takes 16 characters; longer ones only cost
    // a reallocation.
    text.reserve(colors.size() * 16);
    for (size_t i = 0; i < colors.size(); ++i) {
        if (i > 0)
            text += '#';
        const LedColor& c = colors[i];
        text += std::to_string(c.ledId);
        text += ',';
        text += std::to_string(c.r);
        text += ',';
        text += std::to_string(c.g);
        text += ',';
        text += std::to_string(c.b);
    }
    return text;
}

}  // namespace sdk::hostsim
