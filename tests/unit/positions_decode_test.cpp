// The one-pass positions scan against the generic reading, record field by
// record field: on the shapes it takes, and on every variant it must leave
// to the generic reader.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/decode_compare.h"

namespace sdk {
namespace {

std::string position(
    const std::string& id,
    const std::string& rest = ",\"top\":1.53,\"left\":20.58,\"height\":18,\"width\":18") {
    return "{\"ledId\":" + id + rest + "}";
}

std::string reply(const std::string& result, const std::string& error = "\"errorCode\":0,") {
    return "{" + error + "\"result\":" + result + "}";
}

// The texts the scan must take, each with the same records as the generic
// path gives.
TEST(PositionsScan, TakesTheHostShapesAndAgrees) {
    std::string many = "[";
    for (int id = 1; id <= 1707; ++id) {
        many += (id > 1 ? "," : "") + position(std::to_string(id));
    }
    many += "]";
    const std::vector<std::string> texts = {
        reply(many),
        reply(many) + '\0',
        reply(many, ""),
        "{\"result\":" + many + ",\"errorCode\":3}",
        reply(many, "\"errorCode\":-2.75,"),
        reply("null"),
        reply("[]"),
        reply("null", "\"errorCode\":4,"),
        "{\"errorCode\":0}",
        // Ids outside 1..1707 are dropped, leaving an empty array.
        reply("[" + position("0") + "," + position("1708") + "," + position("-1") + "]"),
        reply("[" + position("0") + "," + position("1") + "," + position("1707") + "," +
              position("1708") + "]"),
        // Members in any order, absent ones read as 0.
        reply("[{\"width\":4,\"height\":3,\"left\":2,\"top\":1,\"ledId\":9}]"),
        reply("[{\"ledId\":5},{\"top\":7},{\"ledId\":6,\"width\":-8}]"),
        // Number forms: truncation toward zero, leading zeros, -0, the
        // longest integer and fraction parts.
        reply(
            "[" +
            position("007", ",\"top\":-10.9,\"left\":0.999999,\"height\":-0,\"width\":123456789") +
            "]"),
        reply("[" + position("12.5", ",\"top\":999999999.999999,\"left\":-999999999.5") + "]"),
        // Text after the reply is never read.
        reply("[" + position("3") + "]") + "]]garbage{",
    };
    for (const std::string& text : texts) {
        bool scanned = false;
        EXPECT_EQ(positionsDifference(text, &scanned), "") << text.substr(0, 200);
        EXPECT_TRUE(scanned) << text.substr(0, 200);
    }
}

// Every one of these reads differently from the plain shape somewhere, so
// the scan must decline it (and the generic path then decides).
TEST(PositionsScan, LeavesEveryOtherShapeToTheGenericReader) {
    const std::string one = position("3");
    const std::vector<std::string> texts = {
        " " + reply("[" + one + "]"),
        "{ \"result\":[" + one + "]}",
        reply("[ " + one + "]"),
        reply("[" + one + " ]"),
        reply("[" + position("3", ", \"top\":1") + "]"),
        reply("[" + position("3", ",\"top\" :1") + "]"),
        reply("[" + position("3", ",\"top\":1 ") + "]"),
        "{\"resul\\t\":[" + one + "]}",
        reply("[" + position("3", ",\"t\\op\":1") + "]"),
        reply("[" + position("3", ",\"depth\":1") + "]"),
        reply("[" + position("3", ",\"ledId\":4") + "]"),
        reply("[" + one + "]").substr(0, 20) + ",\"result\":null}",
        "{\"result\":null,\"result\":[" + one + "]}",
        "{\"errorCode\":1,\"errorCode\":0,\"result\":null}",
        "{\"other\":1,\"result\":[" + one + "]}",
        reply("[" + position("3", ",\"top\":1e2") + "]"),
        reply("[" + position("3", ",\"top\":1E2") + "]"),
        reply("[" + position("3", ",\"top\":0.9999999999") + "]"),
        reply("[" + position("3", ",\"top\":1.") + "]"),
        reply("[" + position("3", ",\"top\":.5") + "]"),
        reply("[" + position("3", ",\"top\":-") + "]"),
        reply("[" + position("3", ",\"top\":+1") + "]"),
        reply("[" + position("3", ",\"top\":1234567890") + "]"),
        reply("[" + position("3", ",\"top\":99999999999999999999") + "]"),
        reply("[" + position("3", ",\"top\":\"1\"") + "]"),
        reply("[" + position("3", ",\"top\":null") + "]"),
        reply("[" + position("3", ",\"top\":true") + "]"),
        reply("[" + position("3", ",\"top\":[1]") + "]"),
        reply("[" + position("3", ",\"top\":{\"a\":1}") + "]"),
        reply("[" + one + ",{}]"),
        reply("[" + one + ",null]"),
        reply("[" + one + ",[" + one + "]]"),
        reply("[" + one + ",]"),
        reply("[" + one + "]").substr(0, 30),
        reply("[" + one + "]", "\"errorCode\":null,"),
        reply("{\"ledId\":1}"),
        reply("5"),
        reply("nul"),
        "{}",
        "[" + one + "]",
        "",
    };
    for (const std::string& text : texts) {
        bool scanned = true;
        EXPECT_EQ(positionsDifference(text, &scanned), "") << text;
        EXPECT_FALSE(scanned) << text;
    }
}

// Number texts in every member, at every distance from the end of the text:
// whichever path reads them, the records are the generic ones.
TEST(PositionsScan, AgreesOnEveryNumberForm) {
    const char* const numbers[] = {
        "0",           "7",          "-7",         "-0",
        "00000001",    "1234567",    "12345678",   "-12345678",
        "123456789",   "1234567890", "2147483647", "2147483648",
        "-2147483648", "1.5",        "-0.5",       "0.999999",
        "0.9999999",   "12345678.5", "1234567.25", "99999999.999999",
        "1e2",         "1.",         "-",          "-.5",
        "1.5e1",       "0x10",       "1.2.3",      "9.99999999999999999999"};
    const char* const members[] = {"ledId", "top", "left", "height", "width"};
    const char* const usual[] = {"5", "1.53", "20.58", "18", "18"};
    int scanned = 0;
    for (const char* number : numbers) {
        for (std::size_t slot = 0; slot < std::size(members); ++slot) {
            // The member alone, and in a record of the host's shape.
            std::string plain = "{";
            for (std::size_t i = 0; i < std::size(members); ++i) {
                plain += std::string(i > 0 ? "," : "") + "\"" + members[i] +
                         "\":" + (i == slot ? number : usual[i]);
            }
            plain += "}";
            const std::string elements[] = {
                std::string("{\"ledId\":5,\"") + members[slot] + "\":" + number + "}", plain};
            for (const std::string& element : elements) {
                // Last, cut off, and with whole records after it: the scan
                // reads a record with room ahead without checks of the end.
                for (const std::string& text :
                     {reply("[" + element + "]"), "{\"result\":[" + element,
                      "{\"errorCode\":" + std::string(number) + ",\"result\":[" + element + "]}",
                      reply("[" + element + "," + position("1") + "," + position("2") + "," +
                            position("3") + "]")}) {
                    bool took = false;
                    EXPECT_EQ(positionsDifference(text, &took), "") << text;
                    scanned += took ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(scanned, 100);
}

// The longest record the plain shape takes, in a reply cut at every byte
// and in replies with 0 to 200 bytes after them: records near the end are
// read with checks of the end, those with room without, and none past the
// text (each text is copied into a block of its own length, for the
// sanitizer build).
TEST(PositionsScan, AgreesAtEveryRoomBeforeTheEnd) {
    const std::string longest = "-123456789.999999";
    const std::string record =
        position(longest, ",\"top\":" + longest + ",\"left\":" + longest +
                              ",\"height\":" + longest + ",\"width\":" + longest);
    auto check = [](const std::string& text, bool* scanned) {
        const std::unique_ptr<char[]> exact(new char[text.size()]);
        std::memcpy(exact.get(), text.data(), text.size());
        EXPECT_EQ(positionsDifference(std::string_view(exact.get(), text.size()), scanned), "")
            << text;
    };
    const std::string two = reply("[" + record + "," + record + "]");
    for (std::size_t cut = 0; cut < two.size(); ++cut) {
        check(two.substr(0, cut), nullptr);
    }
    for (std::size_t after = 0; after <= 200; ++after) {
        for (const std::string& text :
             {reply("[" + record + "]") + std::string(after, ' '), two + std::string(after, '}')}) {
            bool scanned = false;
            check(text, &scanned);
            EXPECT_TRUE(scanned) << text;
        }
    }
}

// Every byte of a small reply replaced, doubled or cut after: whichever
// path reads the result, the records are the generic ones. The second
// reply's first records have room enough to be read without checks of the
// end.
TEST(PositionsScan, AgreesOnEverySingleByteVariant) {
    const std::string small = reply("[" + position("1") + "," + position("1707", ",\"top\":-2.5") +
                                    ",{\"width\":7,\"ledId\":12}]");
    const std::string roomy = reply("[" + position("1") + "," + position("1707", ",\"top\":-2.5") +
                                    ",{\"width\":7,\"ledId\":12}," + position("40") + "]");
    for (const std::string& base : {small, roomy}) {
        int scannedCount = 0;
        auto check = [&](const std::string& text) {
            bool scanned = false;
            EXPECT_EQ(positionsDifference(text, &scanned), "") << text;
            scannedCount += scanned ? 1 : 0;
        };
        forEachByteVariant(base, check);
        // Digit changes, trailing bytes and the like keep the shape.
        EXPECT_GT(scannedCount, 100) << base;
    }
}

}  // namespace
}  // namespace sdk
