// Text into trees, with the reader's departures from plain JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <sstream>
#include <string>

#include "json/json.h"
#include "support/json_trees.h"

namespace sdk {
namespace {

// Pins down what Json::parse makes of given texts, especially where it accepts more or less than
// plain JSON. Readable texts are paired with the tree they must give, and expectReads compares the
// two with sameTree. Refused texts are checked through isValid, as their value alone looks like a
// null. The later tests cover reading from a pointer with a length, the nesting limit and
// independence from the global locale.
struct ReadCase {
    std::string text;
    Json expected;
};

// Each row is checked even after a failure, and the quoted text in the message identifies it.
void expectReads(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases)
        EXPECT_TRUE(sameTree(c.expected, Json::parse(c.text))) << "text " << quoteText(c.text);
}

// Stands for one backslash in the texts below, where escaping it inside an already escaped literal
// would be hard to read. As a std::string it also lets + join it with literals.
const std::string kBackslash = "\\";

// A literal ends after its last letter, so what follows it at the top level is ignored: nullx
// reads as null.
TEST(JsonReader, Literals) {
    expectReads({
        {"null", Json()},
        {"true", Json(true)},
        {"false", Json(false)},
        {"nullx", Json()},
        {"true1", Json(true)},
        {"[null,true,false]", jsonArray({Json(), Json(true), Json(false)})},
        {"[true]", jsonArray({Json(true)})},
    });
}

// The number takes the longest run that fits and leaves the rest unread, so 0x10 gives 0 and 12,5
// gives 12. 9007199254740993 is 2^53 + 1, which no double can hold, and becomes the even neighbour
// ending in 2. Too small a number reads as a zero with its sign, whereas too large a one is
// refused in InvalidTexts.
TEST(JsonReader, NumbersFollowStreamExtraction) {
    expectReads({
        {"123", Json(123)},
        {"-1.5e2", Json(-150.0)},
        {"007", Json(7)},
        {"0", Json(0)},
        {"-0", Json(-0.0)},
        {"1E2", Json(100.0)},
        {"1e+2", Json(100.0)},
        {"25e-1", Json(2.5)},
        {"1.", Json(1.0)},
        {"1.e2", Json(100.0)},
        // The extraction takes a '.' straight after the sign.
        {"-.5", Json(-0.5)},
        // It stops where the number can't go on; the rest is left unread.
        {"1.5.3", Json(1.5)},
        {"1e5e3", Json(100000.0)},
        {"1e5.3", Json(100000.0)},
        {"0x10", Json(0)},
        {"12,5", Json(12)},
        {"[1e2,-0.0]", jsonArray({Json(100.0), Json(-0.0)})},
        {"9007199254740993", Json(9007199254740992.0)},
        {"12345678901234567890", Json(12345678901234567890.0)},
        {"0.1", Json(0.1)},
        {"1e-400", Json(0.0)},
        {"-1e-400", Json(-0.0)},
        {"4.9e-324", Json(4.9e-324)},
        {"1.7976931348623157e308", Json(1.7976931348623157e308)},
        {"00000000000000000000000000001.5", Json(1.5)},
    });
}

// A doubled backslash is not an escape here. In the row with two backslashes and b, the first is
// kept because no known escape follows it, and the second joins the b into a backspace. In the
// next row the second one escapes the quote, so the string goes on to x. A string cut off at the
// top level is valid, but inside an unclosed array it is not.
TEST(JsonReader, Strings) {
    expectReads({
        {"\"\"", Json("")},
        {"\"a" + kBackslash + "nb\"", Json("a\nb")},
        {"\"" + kBackslash + "b" + kBackslash + "f" + kBackslash + "n" + kBackslash + "r" +
             kBackslash + "t\"",
         Json("\b\f\n\r\t")},
        {"\"a" + kBackslash + "\"b\"", Json("a\"b")},
        // Only six escapes: a backslash before anything else is kept.
        {"\"" + kBackslash + "u0041\"", Json(kBackslash + "u0041")},
        {"\"" + kBackslash + "/\"", Json(kBackslash + "/")},
        {"\"" + kBackslash + kBackslash + "b\"", Json(kBackslash + "\b")},
        {"\"" + kBackslash + kBackslash + "\"x\"", Json(kBackslash + "\"x")},
        // Cut off by the end of the text: what was read so far.
        {"\"abc", Json("abc")},
        {"\"a" + kBackslash, Json("a" + kBackslash)},
        {"\"", Json("")},
        // Blanks and high bytes belong to the string.
        {std::string("\" \t\x01\x7F\x80\xFF\0\"", 9),
         Json(std::string(" \t\x01\x7F\x80\xFF\0", 7))},
        {"\"\xC3\xA9\"", Json("\xC3\xA9")},
        {"{\"a" + kBackslash + "n\":1}", jsonObject({{"a\n", Json(1)}})},
    });
}

// An empty array or object reads as a valid null, also as an element or a member. When a name is
// repeated the last value wins, and text after the closing bracket is ignored. Rows with a zero
// byte state their length. One literal is split after \x7F because the digit 1 would otherwise be
// taken as part of the hex escape.
TEST(JsonReader, ContainersAndBlanks) {
    expectReads({
        {"[]", Json()},
        {"{}", Json()},
        {" [ \n] ", Json()},
        {"[[]]", jsonArray({Json()})},
        {"[{}]", jsonArray({Json()})},
        {"{\"a\":[]}", jsonObject({{"a", Json()}})},
        {"[1,2]", jsonArray({Json(1), Json(2)})},
        {"{\"a\":1,\"a\":2}", jsonObject({{"a", Json(2)}})},
        {" { \"a\" : 1 } ", jsonObject({{"a", Json(1)}})},
        {"{\"a\":1,\"b\":[true,{\"c\":\"d\"}]}",
         jsonObject(
             {{"a", Json(1)}, {"b", jsonArray({Json(true), jsonObject({{"c", Json("d")}})})}})},
        {"[1]xyz", jsonArray({Json(1)})},
        {"[1]]", jsonArray({Json(1)})},
        {std::string("{\"errorCode\":0}\0", 16), jsonObject({{"errorCode", Json(0)}})},
        // Every byte outside 0x21..0x7E separates tokens.
        {std::string("\x01\x80[\x7F"
                     "1\xFF,\x1F\t2\0]",
                     12),
         jsonArray({Json(1), Json(2)})},
        {std::string("\0\0 5", 4), Json(5)},
        {"{\"\":\"\"}", jsonObject({{"", Json("")}})},
    });
}

TEST(JsonReader, InvalidTexts) {
    // Several rows are near misses of accepted texts: .5 is refused although -.5 is read, and 1e
    // although 1e5 is. A bad element anywhere, such as 1e400 in an array, makes the whole text
    // invalid.
    const std::string texts[] = {
        "",
        " \t\r\n\x01\x80",
        "nul",
        "True",
        "tru",
        "nUll",
        "nu\nll",
        "-",
        "+1",
        ".5",
        "-e5",
        "--1",
        "1e",
        "1e+",
        "1e400",
        "-1e400",
        "[1e400]",
        "[1,]",
        "[1 2]",
        "[1,2",
        "[1,x]",
        "[,1]",
        "[",
        "[-]",
        "[nul]",
        "[\"abc",
        "[\"a" + kBackslash,
        "{a:1}",
        "{",
        "{\"a\"",
        "{\"a",
        "{\"a\":",
        "{\"a\":}",
        "{\"a\":1,}",
        "{\"a\":1",
        "{\"a\" 1}",
        "{\"a\":1 \"b\":2}",
        "{,}",
        "{\"a\":1,b:2}",
        "{\"a\":\"b}",
        "[[1]",
        "]",
        "}",
        ":",
        ",",
        "x",
        "'a'",
    };
    for (const std::string& text : texts) {
        Json j = Json::parse(text);
        EXPECT_FALSE(j.isValid()) << "text " << quoteText(text) << " read as " << describeTree(j);
        // An invalid result also answers as null and as 0, so isValid is what tells a refused text
        // from the literal null.
        EXPECT_TRUE(j.isNull());
        EXPECT_EQ(j.asInt(), 0);
    }
}

TEST(JsonReader, PointerFormReadsOnlyItsLength) {
    // Seven bytes cover the whole array and six lose its bracket. Starting at the 1 with length 2
    // must give 12, even though more digits follow in memory. A null pointer with length 0 is read
    // as an empty text, which is invalid.
    const char text[] = "[12345]";
    EXPECT_TRUE(sameTree(jsonArray({Json(12345)}), Json::parse(text, 7)));
    EXPECT_FALSE(Json::parse(text, 6).isValid());
    EXPECT_TRUE(sameTree(Json(12), Json::parse(text + 1, 2)));
    EXPECT_TRUE(sameTree(Json("ab"), Json::parse("\"ab\"", 3)));
    EXPECT_TRUE(sameTree(Json(), Json::parse("nullx", 4)));
    EXPECT_FALSE(Json::parse("null", 3).isValid());
    EXPECT_FALSE(Json::parse(nullptr, 0).isValid());
}

// The nesting depth is depth times the containers in one open piece, so the pair "[{" counts
// twice. open and close must match for the text to balance.
std::string nested(int depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// A deliberate bound: deeper texts read as invalid instead of exhausting
// the stack.
TEST(JsonReader, NestingDeeperThan256IsInvalid) {
    Json deepest = Json::parse(nested(256, "[", "1", "]"));
    ASSERT_TRUE(deepest.isValid());
    // Steps down one array at a time, checking for an element before at(0) is called. After 256
    // steps it must stand on the number itself.
    const Json* level = &deepest;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(level->size(), 1) << "level " << i;
        level = &level->at(0);
    }
    EXPECT_EQ(level->asInt(), 1);

    EXPECT_FALSE(Json::parse(nested(257, "[", "1", "]")).isValid());
    // The innermost array takes up a level even when it is empty, so the limit is the same with
    // and without a value inside.
    EXPECT_TRUE(Json::parse(nested(256, "[", "", "]")).isValid());
    EXPECT_FALSE(Json::parse(nested(257, "[", "", "]")).isValid());
    EXPECT_TRUE(Json::parse(nested(256, "{\"a\":", "1", "}")).isValid());
    EXPECT_FALSE(Json::parse(nested(257, "{\"a\":", "1", "}")).isValid());
    // Arrays and objects share one count: 128 pairs make exactly 256 levels, and the next line
    // puts one more array around them to reach 257.
    EXPECT_TRUE(Json::parse(nested(128, "[{\"a\":", "1", "}]")).isValid());
    EXPECT_FALSE(Json::parse("[" + nested(128, "{\"a\":[", "1", "]}") + "]").isValid());
    // Depth is nesting, not the count of containers.
    std::string wide = "[";
    // Each of the 1000 elements is 200 deep, or 201 with the outer array. A counter that did not
    // go down again when a container closes would pass 256 at the second element. The final 1
    // makes 1001 elements.
    for (int i = 0; i < 1000; ++i)
        wide += nested(200, "[", "0", "]") + ",";
    EXPECT_EQ(Json::parse(wide + "1]").size(), 1001);
}

// Covers brackets that never close as well as balanced ones. A reader that recursed without a
// bound could run out of stack here and end the whole test program.
TEST(JsonReader, HugeNestingDoesNotCrash) {
    EXPECT_FALSE(Json::parse(std::string(100000, '[')).isValid());
    EXPECT_FALSE(Json::parse(nested(100000, "[", "1", "]")).isValid());
    EXPECT_FALSE(Json::parse(nested(100000, "{\"k\":", "1", "}")).isValid());
}

// Decimal comma, as some national locales have.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with value 3, not the digit '3': digits are grouped in threes.
    std::string do_grouping() const override { return "\3"; }
};

TEST(JsonText, IgnoresTheGlobalLocale) {
    // std::locale::global returns the locale it replaces, kept here to be put back at the end. The
    // new locale owns the facet and deletes it.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // A stream takes the global locale when it is constructed, so the probe must come after the
    // switch. It shows that ordinary streams really do write commas now; without that, the checks
    // below would prove nothing.
    std::ostringstream probe;
    probe << 2.5 << ' ' << 1234567;
    ASSERT_EQ(probe.str(), "2,5 1.234.567") << "the test locale did not take effect";

    EXPECT_EQ(Json(2.5).toString(), "2.5");
    EXPECT_EQ(Json(1234567).toString(), "1234567");
    EXPECT_EQ(jsonArray({Json(0.125), Json(-1e-7)}).toString(), "[0.125,-1e-07]");
    EXPECT_TRUE(sameTree(Json(2.5), Json::parse("2.5")));
    // Reading with the comma as decimal point would give 2.5 here and a single element in the next
    // row. In the row after that, skipping the dots as thousands separators would give 1234567
    // instead of 1.234.
    EXPECT_TRUE(sameTree(Json(2), Json::parse("2,5")));
    EXPECT_TRUE(sameTree(jsonArray({Json(1), Json(5)}), Json::parse("[1,5]")));
    EXPECT_TRUE(sameTree(Json(1.234), Json::parse("1.234.567")));
    // The global locale belongs to the whole process, so tests that run later would otherwise
    // inherit the decimal comma.
    std::locale::global(previous);
}

}  // namespace
}  // namespace sdk
