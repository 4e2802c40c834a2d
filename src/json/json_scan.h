// A strict scanner for replies of a known shape, as the host writes them:
// no blanks, no escapes, numbers in plain decimal. Each step either matches
// exactly or fails, and a failure only means "read this text the generic
// way": everything it accepts reads the same through the generic reader.
#pragma once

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

    // A number as the generic reading truncates it to an int: an optional
    // '-', up to 9 integer digits and up to 6 fraction digits. The nearest
    // double of such a text never reaches the next integer, so the integer
    // part is the truncation; anything longer or with an exponent fails
    // here, or at the separator the caller expects next.
    bool integer(int32_t& out) {
        const bool negative = take('-');
        int32_t value = 0;
        int digits = 0;
        while (p_ != end_ && isDigit(*p_)) {
            if (++digits > kMaxIntegerDigits) {
                return false;
            }
            value = value * 10 + (*p_++ - '0');
        }
        if (digits == 0) {
            return false;
        }
        if (take('.')) {
            int fraction = 0;
            while (p_ != end_ && isDigit(*p_) && fraction < kMaxFractionDigits) {
                ++p_;
                ++fraction;
            }
            if (fraction == 0) {
                return false;
            }
        }
        out = negative ? -value : value;
        return true;
    }

  private:
    static constexpr int kMaxIntegerDigits = 9;
    static constexpr int kMaxFractionDigits = 6;

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    const char* p_;
    const char* end_;
};

}  // namespace sdk
