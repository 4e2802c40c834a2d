// Compact JSON text: no whitespace, six escapes, numbers that read back
// exactly, whatever the global locale.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/json_text.h"

namespace sdk {

namespace {

// Integers up to 2^53 are exact in a double and print shorter and plainer
// as integers than in the shortest round-trip form (1000000, not 1e+06).
constexpr double kMaxPlainInteger = 9007199254740992.0;

char escapeLetter(unsigned char c) {
    switch (c) {
        case '"':
            return '"';
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        default:
            return 0;
    }
}

// Non-zero when any of eight bytes is a quote or below 14 (where the five
// escaped controls lie); a false alarm only sends those bytes the slow way.
std::uint64_t escapeAlarm(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const std::uint64_t low = (word - kOnes * 14) & ~word & kHighs;
    const std::uint64_t quotes = word ^ (kOnes * '"');
    const std::uint64_t quote = (quotes - kOnes) & ~quotes & kHighs;
    return low | quote;
}

// The same for sixteen bytes.
bool blockNeedsLook(const char* p) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(13)), bytes);
    return _mm_movemask_epi8(_mm_or_si128(quote, low)) != 0;
#else
    std::uint64_t words[2];
    std::memcpy(words, p, sizeof words);
    return (escapeAlarm(words[0]) | escapeAlarm(words[1])) != 0;
#endif
}

}  // namespace

void writeQuoted(std::string& out, std::string_view text) {
    // Room for a few escapes and the brackets that usually follow, so a long
    // string is not copied again on its way out.
    out.reserve(out.size() + text.size() + text.size() / 32 + 16);
    out.push_back('"');
    const char* run = text.data();
    const char* end = run + text.size();
    const char* p = run;
    while (p != end) {
        if (end - p >= 16 && !blockNeedsLook(p)) {
            p += 16;
            continue;
        }
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (escapeAlarm(word) == 0) {
                p += 8;
                continue;
            }
        }
        for (const char* stop = end - p > 8 ? p + 8 : end; p != stop; ++p) {
            char letter = escapeLetter(static_cast<unsigned char>(*p));
            if (letter == 0)
                continue;
            out.append(run, p);
            out.push_back('\\');
            out.push_back(letter);
            run = p + 1;
        }
    }
    out.append(run, end);
    out.push_back('"');
}

void writeNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null", 4);
        return;
    }
    char buffer[32];
    std::to_chars_result result;
    if (std::fabs(value) <= kMaxPlainInteger && value == std::trunc(value) &&
        !(value == 0 && std::signbit(value)))
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void JsonInvalidValue::write(std::string&) const {}

void JsonNullValue::write(std::string& out) const {
    out.append("null", 4);
}

void JsonBoolValue::write(std::string& out) const {
    if (value)
        out.append("true", 4);
    else
        out.append("false", 5);
}

void JsonNumberValue::write(std::string& out) const {
    writeNumber(out, value);
}

void JsonStringValue::write(std::string& out) const {
    writeQuoted(out, value);
}

void JsonArrayValue::write(std::string& out) const {
    out.push_back('[');
    bool first = true;
    for (const Json& element : elements) {
        if (!first)
            out.push_back(',');
        first = false;
        element.write(out);
    }
    out.push_back(']');
}

void JsonObjectValue::write(std::string& out) const {
    out.push_back('{');
    bool first = true;
    for (const JsonMember& member : members()) {
        if (!first)
            out.push_back(',');
        first = false;
        writeQuoted(out, member.name);
        out.push_back(':');
        member.value.write(out);
    }
    out.push_back('}');
}

std::string Json::toString() const {
    std::string out;
    out.reserve(256);
    value_->write(out);
    return out;
}

}  // namespace sdk
