// The fast reader against the plain stream-based reference reader: same
// tree, bit for bit, on tricky and on generated texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json/json.h"
#include "support/json_reference_reader.h"
#include "support/json_trees.h"

namespace sdk {
namespace {

::testing::AssertionResult readersAgree(const std::string& text) {
    ::testing::AssertionResult same = sameTree(readJsonByStream(text), Json::parse(text));
    // Generated and repeated texts can be very long, so the failure message quotes at most the
    // first 300 bytes. The message is built only when the trees differ.
    if (!same)
        same << "\n  text " << quoteText(text.size() > 300 ? text.substr(0, 300) + "..." : text);
    return same;
}

// Builds the long digit runs and deep nestings below; a count of 0 gives an empty string.
std::string repeat(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

TEST(JsonDifferential, TrickyTexts) {
    // No expected values are listed: the reference reader decides, so a text can be added without
    // working out its result. Several numbers sit on rounding borders. 2.4703282292062327e-324
    // lies just below half the smallest double and rounds to zero, while the same number ending in
    // 28 lies just above and rounds up. 1.7976931348623158e308 still rounds to the largest double,
    // but the one ending in 59 overflows. Texts holding a zero byte pass an explicit length, which
    // would otherwise end at that byte.
    std::vector<std::string> texts = {
        "",
        " ",
        "null",
        "nullx",
        "nul",
        "nu\nll",
        "n",
        "t",
        "f",
        "true",
        "false",
        "falsey",
        "tru\n",
        "fals",
        "[null",
        "[true]",
        "[false ,null]",
        // Numbers at the edges of the extraction and of the double range.
        "0",
        "-0",
        "-",
        "--",
        "-.",
        "-.5",
        "-.e1",
        ".5",
        "+1",
        "1.",
        "1.e",
        "1.e+",
        "1.e-3",
        "1e",
        "1E",
        "1e+",
        "1e-",
        "1e5",
        "1E+05",
        "1e5e",
        "1e5.5",
        "1.5.5",
        "0x1p3",
        "0e0",
        "00",
        "00.00e00",
        "-00012",
        "12a",
        "1-2",
        "1+2",
        "1e+-2",
        "1e--2",
        "5.e",
        "9.9e",
        "1e-310",
        "2.4e-324",
        "2.5e-324",
        "2.4703282292062328e-324",
        "2.4703282292062327e-324",
        "4.9406564584124654e-324",
        "2.2250738585072011e-308",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "1.7976931348623159e308",
        "-1.7976931348623159e308",
        "1e308",
        "1e309",
        "-1e309",
        "1e-400",
        "-1e-400",
        "0e999999999999999999",
        "1e999999999999999999",
        "1e-999999999999999999",
        "0.0000000001e-320",
        "100000000000000000000000e-330",
        "9007199254740993",
        "-9007199254740993",
        "18446744073709551615",
        "18446744073709551616",
        "99999999999999999999",
        "1234567890123456789",
        "12345678901234567890",
        "0.1",
        "0.30000000000000004",
        "3.14159265358979323846264338327950288",
        "1" + repeat("0", 400),
        "1" + repeat("0", 308) + ".5",
        "0." + repeat("0", 400) + "1",
        "0." + repeat("0", 320) + "1",
        repeat("0", 500) + "1",
        "1." + repeat("9", 800),
        "-" + repeat("9", 309),
        "1" + repeat("0", 400) + "e-400",
        "[1e400]",
        "[1e-400,-0]",
        "[1.,2.]",
        "[-]",
        // Strings and escapes.
        "\"",
        "\"\"",
        "\"abc",
        "\"a\\",
        "\"a\\\"",
        "\"\\\\\"",
        "\"\\\\\\\"\"",
        "\"\\u0041\"",
        "\"\\/\"",
        "\"\\b\\f\\n\\r\\t\\\"\"",
        "\"\\x\"",
        "\"\\\"",
        "[\"a\\\"]",
        "[\"a\\\\\"]",
        std::string("\"\0\x01\x7F\x80\xFF\"", 7),
        "\"\\\n\"",
        "\"a\"b",
        "[\"a\"b]",
        // Containers.
        "[]",
        "{}",
        "[ ]",
        "{ }",
        "[[]]",
        "[{}]",
        "{\"a\":[]}",
        "{\"a\":{}}",
        "[1,2]",
        "[1,]",
        "[1 2]",
        "[1,2",
        "[1,x]",
        "[,]",
        "[",
        "]",
        "{",
        "}",
        "{a:1}",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\":1,}",
        "{\"a\":1",
        "{\"a\":1,\"a\":2}",
        "{\"a\":1,\"b\":2,\"a\":3}",
        " { \"a\" : 1 } ",
        "{\"a\" :1 ,\"b\": 2}",
        "{\"a\":1 \"b\":2}",
        "{\"a\":1,b:2}",
        "{\"\":0}",
        "{\"a\\nb\":0}",
        "{\"a\\\"\":0}",
        "{\"a",
        "{\"a\"",
        "{\"a\":\"b",
        "{\"a\":\"b\"",
        "[1]xyz",
        "[1]]",
        "{\"a\":1}}",
        "[[1]",
        "[[1],[2,[3,[4]]]]",
        std::string("{\"errorCode\":0,\"result\":[1,2]}\0", 31),
        std::string("\x01\x80[\x7F"
                    "1\xFF,\x1F\t2\0]",
                    12),
        "\t\r\n 5 ",
        "\x7F"
        "5",
        repeat("[", 256) + repeat("]", 256),
        repeat("[", 257) + repeat("]", 257),
        repeat("{\"a\":", 256) + "0" + repeat("}", 256),
        repeat("{\"a\":", 257) + "0" + repeat("}", 257),
        repeat("[", 300),
        repeat("[{\"k\":", 128) + "1" + repeat("}]", 128),
    };
    // EXPECT keeps going after a mismatch, so one run shows each text on which the readers differ.
    for (const std::string& text : texts)
        EXPECT_TRUE(readersAgree(text));
}

TEST(JsonDifferential, RealisticReply) {
    std::string text = "{\"errorCode\":0,\"result\":{\"ledPositions\":[";
    for (int i = 0; i < 1707; ++i) {
        if (i)
            text += ",";
        // std::to_string writes a double with six decimals, so the entry for i = 1 has cx 0.370000
        // and cy 1.250000. The ids run from 1 to 1707.
        text += "{\"id\":" + std::to_string(i + 1) + ",\"cx\":" + std::to_string(i * 0.37) +
                ",\"cy\":" + std::to_string(i % 23 * 1.25) + ",\"width\":5.5,\"height\":14}";
    }
    text += "]}}";
    // The reply ends in a zero byte, which both readers must take the same way after the closing
    // brace.
    text.push_back('\0');
    EXPECT_TRUE(readersAgree(text));
    // Two readers that both refused the text would also agree, so the entry count proves that it
    // was really read.
    EXPECT_EQ(Json::parse(text).get("result").get("ledPositions").size(), 1707);
}

// A small deterministic generator, independent of the standard library's
// distributions so that every platform sees the same texts.
class Generator {
  public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}

    // A linear congruential step; the unsigned multiplication wraps modulo 2^64 by design. The low
    // bits of such a generator repeat quickly, so the result is taken from the top. Shifting by 33
    // leaves 31 bits, which means the value also fits a non-negative int.
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // Gives 0 to n - 1. n must not be 0, since the remainder would then be undefined; mutate()
    // checks for an empty text for this reason.
    std::uint32_t below(std::uint32_t n) { return next() % n; }
    // Uses up one draw per call. below(100) gives 0 to 99, so 20 is true for 20 of the 100 values.
    bool chance(int percent) { return below(100) < static_cast<std::uint32_t>(percent); }

    // Adds a byte as long as a one-in-five draw succeeds, so most results are empty and long runs
    // are rare. Beside the usual blanks it mixes in zero, control and high bytes, which the reader
    // also treats as separators between tokens.
    std::string blanks() {
        static const char kBlanks[] = {' ', '\t', '\n', '\r', '\0', '\x01', '\x7F', '\x80', '\xFF'};
        std::string out;
        while (chance(20))
            out.push_back(kBlanks[below(sizeof kBlanks)]);
        return out;
    }

    // An optional minus and one digit, then up to five pieces, each a digit in 60 of 100 cases and
    // otherwise taken from the table. Nothing keeps the pieces in a sensible order, so results
    // such as 3e+30.5 or 7-00 test where the number stops. below(16) must match the length of the
    // table.
    std::string number() {
        static const char* const kPieces[] = {"0", "1", "9", "5",   "00",   "-",    ".",     "e",
                                              "E", "+", "-", "e-3", "e+30", "e308", "e-320", "123"};
        std::string out = chance(30) ? "-" : "";
        out.push_back(static_cast<char>('0' + below(10)));
        int pieces = below(6);
        for (int i = 0; i < pieces; ++i)
            out += chance(60) ? std::string(1, static_cast<char>('0' + below(10)))
                              : kPieces[below(16)];
        return out;
    }

    // The table mixes plain bytes, real escapes and a lone backslash, which joins with whatever
    // piece follows or escapes the closing quote. below(13) must match its length.
    std::string string() {
        static const char* const kPieces[] = {"a",    "b",    " ",       "\\",  "\\n",
                                              "\\\"", "\\\\", "\\u00e9", "\\t", "\xC3\xA9",
                                              "\x01", "/",    "\\b"};
        std::string out = "\"";
        int pieces = below(6);
        for (int i = 0; i < pieces; ++i)
            out += kPieces[below(13)];
        // About three strings in a hundred are left without their closing quote, so that the rest
        // of the text runs into them.
        if (!chance(3))
            out += "\"";
        return out;
    }

    // Containers are cases 5 and up, and beyond depth 4 only cases 0 to 4 can be drawn. This ends
    // the recursion: starting from depth 0, at most five containers are nested.
    std::string value(int depth) {
        std::string out = blanks();
        switch (below(depth > 4 ? 5 : 8)) {
            case 0:
                out += number();
                break;
            case 1:
                out += string();
                break;
            case 2:
                // One in ten is cut short to make the surrounding text invalid.
                out += chance(90) ? "null" : "nul";
                break;
            case 3:
                out += chance(50) ? "true" : "false";
                break;
            case 4:
                out += number();
                break;
            case 5:
            case 6: {
                out += "[";
                int count = below(4);
                for (int i = 0; i < count; ++i)
                    out += (i ? "," : "") + value(depth + 1);
                out += blanks() + "]";
                break;
            }
            default: {
                out += "{";
                // With up to three members and the name "k" drawn 70 times in 100, repeated names
                // are common, which tests that both readers treat duplicates alike.
                int count = below(4);
                for (int i = 0; i < count; ++i)
                    out += (i ? "," : "") + blanks() + (chance(70) ? "\"k\"" : string()) +
                           blanks() + ":" + value(depth + 1);
                out += blanks() + "}";
            }
        }
        return out + blanks();
    }

    // Makes one to three random edits to its own copy: replace, insert, erase or cut off. The loop
    // stops once the text is empty, because there is no position left to draw. The position is
    // always inside the text, so an insertion never lands after the last byte and a cut always
    // shortens it.
    std::string mutate(std::string text) {
        static const char kBytes[] = "[]{}\",:\\-+.eE0123456789ntfalsrue \n\x01\x80";
        int edits = 1 + below(3);
        for (int i = 0; i < edits && !text.empty(); ++i) {
            std::size_t at = below(static_cast<std::uint32_t>(text.size()));
            switch (below(4)) {
                case 0:
                    // The size less one leaves out the literal's closing zero byte.
                    text[at] = kBytes[below(sizeof kBytes - 1)];
                    break;
                case 1:
                    text.insert(at, 1, kBytes[below(sizeof kBytes - 1)]);
                    break;
                case 2:
                    text.erase(at, 1);
                    break;
                default:
                    text.resize(at);
            }
        }
        return text;
    }

  private:
    std::uint64_t state_;
};

TEST(JsonDifferential, GeneratedAndMutatedTexts) {
    // The seed is a constant, so a failure reported by its index comes back when the same build
    // runs again.
    Generator generator(20240611);
    int valid = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string text = generator.value(0);
        // ASSERT stops at the first disagreement. With two mutations for each generated text, a
        // full run compares 12000 texts.
        ASSERT_TRUE(readersAgree(text)) << "generated text " << i;
        // Counts the texts that read as valid, adding 1 or 0 each time.
        valid += Json::parse(text).isValid();
        for (int m = 0; m < 2; ++m)
            ASSERT_TRUE(readersAgree(generator.mutate(text))) << "mutation of text " << i;
    }
    // The generator must reach the valid side too, not only errors.
    EXPECT_GT(valid, 1000);
}

}  // namespace
}  // namespace sdk
