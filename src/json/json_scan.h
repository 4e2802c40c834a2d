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
        return hasRoom(N - 1) && takeLiteralInRoom(word);
    }

    // Whether `bytes` more bytes are there, for the steps below that leave
    // out their checks of the end: a record of known shape checks its room
    // once.
    bool hasRoom(std::size_t bytes) const { return static_cast<std::size_t>(end_ - p_) >= bytes; }

    // takeLiteral with hasRoom(N - 1) checked.
    template <std::size_t N>
    bool takeLiteralInRoom(const char (&word)[N]) {
        constexpr std::size_t kLength = N - 1;
        if (!sameBytes<kLength>(p_, word)) {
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
    bool integer(int32_t& out) { return readInteger<false>(out); }

    // The most bytes integer() looks at: '-', nine digits, '.' and six
    // fraction digits (or '-' and ten digits, the tenth only to refuse it).
    static constexpr std::size_t kNumberReach = 17;

    // integer() with hasRoom(kNumberReach) checked.
    bool integerInRoom(int32_t& out) { return readInteger<true>(out); }

  private:
    template <bool kInRoom>
    bool readInteger(int32_t& out) {
        std::uint32_t value = 0;
        // The sign by a branch rather than arithmetic: the host's numbers
        // are mostly unsigned, and each costs a few steps less.
        if ((kInRoom || p_ != end_) && *p_ == '-') {
            const char* after = readMagnitude<kInRoom>(p_ + 1, value);
            if (after == nullptr) {
                return false;
            }
            p_ = after;
            out = -static_cast<int32_t>(value);
            return true;
        }
        const char* after = readMagnitude<kInRoom>(p_, value);
        if (after == nullptr) {
            return false;
        }
        p_ = after;
        out = static_cast<int32_t>(value);
        return true;
    }

    // The number at `p` after any '-': where it ends, or null.
    template <bool kInRoom>
    const char* readMagnitude(const char* p, std::uint32_t& value) const {
        const char* first = p;
        // One digit more than allowed, to see whether there is one.
        const char* last =
            p + (kInRoom ? kMaxIntegerDigits + 1
                         : std::min<std::ptrdiff_t>(end_ - p, kMaxIntegerDigits + 1));
        while (p != last && isDigit(*p)) {
            value = value * 10 + static_cast<std::uint32_t>(*p - '0');
            ++p;
        }
        const std::ptrdiff_t digits = p - first;
        if (digits == 0 || digits > kMaxIntegerDigits) {
            return nullptr;
        }
        if ((kInRoom || p != end_) && *p == '.') {
            ++p;
            const char* fraction = p;
            last = p + (kInRoom ? kMaxFractionDigits
                                : std::min<std::ptrdiff_t>(end_ - p, kMaxFractionDigits));
            while (p != last && isDigit(*p)) {
                ++p;
            }
            if (p == fraction) {
                return nullptr;
            }
        }
        return p;
    }

    // Two overlapping words for the names of replies (4 to 16 bytes).
    template <std::size_t L>
    static bool sameBytes(const char* a, const char* b) {
        if constexpr (L >= 8 && L <= 16) {
            return sameWords<std::uint64_t, L>(a, b);
        } else if constexpr (L >= 4 && L < 8) {
            return sameWords<std::uint32_t, L>(a, b);
        } else {
            return std::memcmp(a, b, L) == 0;
        }
    }

    template <typename Word, std::size_t L>
    static bool sameWords(const char* a, const char* b) {
        Word a1, a2, b1, b2;
        std::memcpy(&a1, a, sizeof(Word));
        std::memcpy(&a2, a + L - sizeof(Word), sizeof(Word));
        std::memcpy(&b1, b, sizeof(Word));
        std::memcpy(&b2, b + L - sizeof(Word), sizeof(Word));
        return ((a1 ^ b1) | (a2 ^ b2)) == 0;
    }

    static constexpr int kMaxIntegerDigits = 9;
    static constexpr int kMaxFractionDigits = 6;

    static bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

    const char* p_;
    const char* end_;
};

}  // namespace sdk
