// Compact text out of trees: no whitespace, six escapes, exact numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/json.h"
#include "support/json_trees.h"

namespace sdk {
namespace {

// Builds value trees and compares the text they write, first against fixed tables, then against a
// plain quoting function, and by parsing the text back where numbers or long requests are
// concerned. toString() returns a new text, while write() appends to a string the caller owns.
// Object members may come out in any order, so exact text is compared for objects with at most one
// member; larger ones are parsed back or matched against both orders. An invalid value writes
// nothing, even inside a container, where its comma or name still appears.
TEST(JsonWriter, WritesTreesCompactly) {
    const struct {
        const char* name;
        Json tree;
        // A std::string and not a const char*, because one row expects a zero byte: four raw
        // control bytes between two quotes make 6 bytes.
        std::string text;
    } cases[] = {
        {"null", Json(), "null"},
        {"true", Json(true), "true"},
        {"false", Json(false), "false"},
        {"invalid", Json::invalid(), ""},
        {"one member", jsonObject({{"a", Json(1)}}), "{\"a\":1}"},
        {"array", jsonArray({Json(1), Json(2.5), Json(-3)}), "[1,2.5,-3]"},
        {"invalid element", jsonArray({Json(1), Json::invalid(), Json(2)}), "[1,,2]"},
        {"invalid member", jsonObject({{"a", Json::invalid()}}), "{\"a\":}"},
        {"empty array", emptyJsonArray(), "[]"},
        {"empty object", emptyJsonObject(), "{}"},
        {"nested", jsonArray({jsonArray({}), jsonObject({{"k", jsonArray({Json("v")})}})}),
         "[[],{\"k\":[\"v\"]}]"},
        {"quote", Json("a\"b"), "\"a\\\"b\""},
        {"five controls", Json("\b\f\n\r\t"), "\"\\b\\f\\n\\r\\t\""},
        {"backslash n raw", Json("\\n"), "\"\\n\""},
        {"backslash alone", Json("a\\"), "\"a\\\""},
        {"other controls raw", Json(std::string("\x01\x1F\x7F\0", 4)),
         std::string("\"\x01\x1F\x7F\0\"", 6)},
        {"utf-8 raw", Json("\xC3\xA9\xE2\x82\xAC"), "\"\xC3\xA9\xE2\x82\xAC\""},
        {"slash raw", Json("a/b"), "\"a/b\""},
        {"escaped name", jsonObject({{"a\"\n", Json(0)}}), "{\"a\\\"\\n\":0}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.tree.toString(), c.text) << c.name;
}

// Exact numbers are a deliberate change from six significant digits:
// 1234567 must reach the host as 1234567, not 1.23457e+06.
TEST(JsonWriter, NumbersReadBackExactly) {
    // JSON has no text for infinities or NaN, so all three are expected as null.
    const double inf = std::numeric_limits<double>::infinity();
    // Whole numbers such as 1000000 keep plain digits although 1e+06 is shorter, but 1e22 is
    // written as 1e+22. Among fractions the shorter form wins: 0.0001 becomes 1e-04, while 0.00012
    // stays plain because 1.2e-04 is no shorter. Negative zero keeps its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {255, "255"},
        {-3, "-3"},
        {999999, "999999"},
        {1000000, "1000000"},
        {1234567, "1234567"},
        {123456.7, "123456.7"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {0.0001, "1e-04"},
        {0.00012, "0.00012"},
        {3.14159265, "3.14159265"},
        {2147483647, "2147483647"},
        {-2147483648.0, "-2147483648"},
        {9007199254740992.0, "9007199254740992"},
        {-9007199254740992.0, "-9007199254740992"},
        {18014398509481984.0, "18014398509481984"},
        {1e22, "1e+22"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Json(c.value).toString(), c.text) << c.text;
    EXPECT_EQ(Json(1234567).toString(), "1234567");
    // A NaN inside an array writes null, whereas an invalid element would write nothing between
    // its commas.
    EXPECT_EQ(jsonArray({Json(std::nan(""))}).toString(), "[null]");
}

TEST(JsonWriter, NumbersRoundTripBitForBit) {
    std::vector<double> values = {0.1,
                                  1.0 / 3,
                                  2.0 / 3,
                                  1e-7,
                                  123456789.123,
                                  1e21,
                                  1e22,
                                  6.02e23,
                                  4.9e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  -0.0,
                                  0.30000000000000004};
    // A spread of doubles across the whole exponent range.
    double x = 1.0;
    // The sequence is a fixed formula, so each run tests the same numbers and a failure can be
    // repeated.
    for (int i = 0; i < 2000; ++i) {
        x = std::fmod(x * 6364136223846793005.0 + 1442695040888963407.0, 1e6) + 1;
        // x stays from 1 to 1000001, below 2^20. As 37 and 2000 share no factor, the 2000 rounds
        // use each exponent from -1000 to 999 once, and the largest result stays under 2^1019, so
        // none overflows to infinity.
        values.push_back(std::ldexp(x, (i * 37) % 2000 - 1000));
        values.push_back(-std::ldexp(x, (i * 11) % 120 - 60));
    }
    for (double v : values) {
        // The text must carry enough digits for the parser to find the same double again.
        Json back = Json::parse(Json(v).toString());
        EXPECT_TRUE(sameTree(Json(v), back)) << Json(v).toString();
    }
}

TEST(JsonWriter, ObjectMembersInAnyOrder) {
    const std::string text = jsonObject({{"a", Json(1)}, {"b", Json("x")}}).toString();
    EXPECT_TRUE(text == "{\"a\":1,\"b\":\"x\"}" || text == "{\"b\":\"x\",\"a\":1}") << text;
}

TEST(JsonWriter, LongStringsAndArraysAreWholeAndUnspaced) {
    // The size of a color write to a large device.
    std::string colors;
    for (int i = 0; i < 1707; ++i)
        colors += std::to_string(i) + ",255,128,0#";
    Json request;
    request["method"] = "HexlumeSetLedsColors";
    // request["params"] is created as null and then promoted to an object by the second index.
    request["params"]["ledsColors"] = colors;
    const std::string text = request.toString();
    // The 60 bytes are the braces, names, quotes, colons, comma and method name around the colors.
    // The sum holds because digits, commas and '#' need no escape.
    EXPECT_EQ(text.size(), colors.size() + 60);
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_TRUE(sameTree(request, Json::parse(text)));

    Json list;
    for (int i = 0; i < 1707; ++i)
        list.append(Json(i));
    std::string expected = "[";
    // The comma goes before each element but the first, so none trails at the end.
    for (int i = 0; i < 1707; ++i)
        expected += (i ? "," : "") + std::to_string(i);
    EXPECT_EQ(list.toString(), expected + "]");
}

// The plain byte-by-byte rule the writer must keep: six escapes, all else raw.
std::string quotedPlainly(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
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
            // Bytes from 0x80 up, the zero byte and the remaining controls pass through here, so
            // UTF-8 sequences survive byte by byte.
            default:
                out += c;
        }
    }
    return out + "\"";
}

TEST(JsonWriter, EscapesAtEveryOffsetOfLongStrings) {
    // Every byte value at every offset of strings that span several 8-byte
    // words, beside neighbours that are close calls (\v, \x0E, '!', '#').
    const std::string filler = "abcdefghijklmnopqrstuvwxyz0123\x0B\x0E!#\xFF";
    // The filler has 35 bytes: four full 8-byte words and a remainder of three. Growing the length
    // from 1 puts the changed byte in every position of whole words and of the tail.
    for (std::size_t length = 1; length <= filler.size(); ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string text = filler.substr(0, length);
                text[at] = static_cast<char>(byte);
                // An assertion, so that the first mismatch ends the test rather than being
                // reported for thousands of combinations.
                ASSERT_EQ(Json(text).toString(), quotedPlainly(text))
                    << "length " << length << ", byte " << byte << " at " << at;
            }
        }
    }
    // Each byte doubles, so 100 newlines write 202 bytes with the quotes, about twice what the
    // input length suggests.
    const std::string dense(100, '\n');
    EXPECT_EQ(Json(dense).toString(), quotedPlainly(dense));
}

TEST(JsonWriter, WriteAppendsToTheSink) {
    // Text already in the sink must be kept, and writing the invalid value must add nothing after
    // it.
    std::string out = "prefix:";
    jsonArray({Json(1)}).write(out);
    Json::invalid().write(out);
    EXPECT_EQ(out, "prefix:[1]");
}

}  // namespace
}  // namespace sdk
