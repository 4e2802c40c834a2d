// A strict scanner for replies of a known shape, as the host writes them:
// no blanks, no escapes, numbers in plain decimal. Each step either matches
// exactly or fails, and a failure only means "read this text the generic
// way": everything it accepts reads the same through the generic reader.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace sdk {

class JsonScanner {
  public:
    explicit JsonScanner(std::string_view text)
        : p_(text.data()), end_(text.data() + text.size()) {}

    bool take(char c) {
        if (p_ == end_ || *p_ != c) {
            return false;
        }
        ++p_;
        return true;
    }

    bool takeWord(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    // The same for a literal, compared inline.
    template <std::size_t N>
    bool takeLiteral(const char (&word)[N]) {
        constexpr std::size_t kLength = N - 1;
        if (static_cast<std::size_t>(end_ - p_) < kLength || !sameBytes<kLength>(p_, word)) {
            return false;
        }
        p_ += kLength;
        return true;
    }

    // Where the scan is, to come back to.
    const char* mark() const { return p_; }
    void reset(const char* mark) { p_ = mark; }

    // The text not scanned yet.
    std::string_view rest() const {
        return std::string_view(p_, static_cast<std::size_t>(end_ - p_));
    }

    // A quoted text without escapes; `out` views the bytes in the text.
    bool text(std::string_view& out) {
        if (!take('"')) {
            return false;
        }
        const char* start = p_;
        while (p_ != end_ && *p_ != '"') {
            if (*p_ == '\\') {
                return false;
            }
            ++p_;
        }
        if (p_ == end_) {
            return false;
        }
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }

    // A member name and its colon.
    bool name(std::string_view& out) { return text(out) && take(':'); }

    // An object of one member or more: `member(name)` reads each value and
    // answers false for a member it refuses.
    template <typename Member>
    bool object(Member&& member) {
        if (!take('{')) {
            return false;
        }
        do {
            std::string_view key;
            if (!name(key) || !member(key)) {
                return false;
            }
        } while (take(','));
        return take('}');
    }

    // An array of one element or more, `element()` reading each.
    template <typename Element>
    bool array(Element&& element) {
        if (!take('[')) {
            return false;
        }
        do {
            if (!element()) {
                return false;
            }
        } while (take(','));
        return take(']');
    }

    // A number as the generic reading truncates it to an int: an optional
    // '-', up to 9 integer digits and up to 6 fraction digits. The nearest
    // double of such a text never reaches the next integer, so the integer
    // part is the truncation; anything longer or with an exponent fails
    // here, or at the separator the caller expects next.
    bool integer(int32_t& out) {
        const char* p = p_;
        const bool negative = p != end_ && *p == '-';
        p += negative ? 1 : 0;
        const char* first = p;
        // One digit more than allowed, to see whether there is one.
        const char* last = p + std::min<std::ptrdiff_t>(end_ - p, kMaxIntegerDigits + 1);
        std::uint32_t value = 0;
        while (p != last && isDigit(*p)) {
            value = value * 10 + static_cast<std::uint32_t>(*p - '0');
            ++p;
        }
        const std::ptrdiff_t digits = p - first;
        if (digits == 0 || digits > kMaxIntegerDigits) {
            return false;
        }
        if (p != end_ && *p == '.') {
            ++p;
            const char* fraction = p;
            last = p + std::min<std::ptrdiff_t>(end_ - p, kMaxFractionDigits);
            while (p != last && isDigit(*p)) {
                ++p;
            }
            if (p == fraction) {
                return false;
            }
        }
        p_ = p;
        const auto magnitude = static_cast<int32_t>(value);
        out = negative ? -magnitude : magnitude;
        return true;
    }

  private:
    // Two overlapping words for the names of replies (8 to 16 bytes).
    template <std::size_t L>
    static bool sameBytes(const char* a, const char* b) {
        if constexpr (L >= 8 && L <= 16) {
            std::uint64_t a1, a2, b1, b2;
            std::memcpy(&a1, a, 8);
            std::memcpy(&a2, a + L - 8, 8);
            std::memcpy(&b1, b, 8);
            std::memcpy(&b2, b + L - 8, 8);
            return ((a1 ^ b1) | (a2 ^ b2)) == 0;
        } else {
            return std::memcmp(a, b, L) == 0;
        }
    }

    static constexpr int kMaxIntegerDigits = 9;
    static constexpr int kMaxFractionDigits = 6;

    static bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

    const char* p_;
    const char* end_;
};

}  // namespace sdk
