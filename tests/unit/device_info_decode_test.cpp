// The one-pass device-info scan against the generic reading, record field
// by record field: on the shapes it takes, and on every variant it must
// leave to the generic reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/decode_compare.h"

namespace sdk {
namespace {

// The four forms of a device list in one text: filled, empty, null and absent. The two filled
// records name their members in opposite order, so neither order may be relied on.
const std::string kChannels =
    "[{\"totalLedsCount\":36,\"devices\":[{\"type\":1,\"deviceLedCount\":12},"
    "{\"deviceLedCount\":24,\"type\":2}]},{\"totalLedsCount\":20,\"devices\":[]},"
    "{\"devices\":null},{\"totalLedsCount\":4}]";

// members is raw JSON text and goes in unchecked, which lets the tests pass broken or odd members
// as well.
std::string device(const std::string& members) {
    return "{\"errorCode\":0,\"result\":{" + members + "}}";
}

// More channels and devices than a reply usually has.
std::string manyChannels() {
    // Gives 11 channels of 5 devices each, with totals, types and LED counts taken from the loop
    // indexes, so a record that lands in the wrong place shows as a difference.
    std::string list = "[";
    for (int c = 0; c < 11; ++c) {
        list += std::string(c > 0 ? "," : "") + "{\"totalLedsCount\":" + std::to_string(c) +
                ",\"devices\":[";
        for (int d = 0; d < 5; ++d) {
            list += std::string(d > 0 ? "," : "") + "{\"type\":" + std::to_string(c) +
                    ",\"deviceLedCount\":" + std::to_string(d) + "}";
        }
        list += "]}";
    }
    return list + "]";
}

// channels replaces the whole value, so \"null\" and \"[]\" fit as well as a list. The device id
// has braces inside its text, which must not be taken for the end of an object.
std::string full(const std::string& channels = kChannels) {
    return device(
        "\"type\":5,\"model\":\"Lumen Hub 2\",\"physicalLayout\":1,\"logicalLayout\":2,"
        "\"capsMask\":3,\"ledsCount\":56,\"channels\":" +
        channels + ",\"deviceId\":\"{6F1C2A3E-5B7D}\"");
}

TEST(DeviceInfoScan, TakesTheHostShapesAndAgrees) {
    // Bytes after the closing brace, be it a NUL or other text, do not keep the scan from taking a
    // reply. The last entry gives its length of 15 by hand, since a string built from the bare
    // literal would end at the NUL inside it.
    const std::vector<std::string> texts = {
        full(),
        full() + '\0',
        full("null"),
        full("[]"),
        device("\"deviceId\":\"x\",\"channels\":" + kChannels + ",\"type\":-7.5"),
        device("\"type\":1"),
        device("\"model\":\"\",\"deviceId\":\"\""),
        // Raw control bytes and bytes above 0x7F stay in the texts.
        device("\"model\":\"a\tb\xC3\xA9\",\"deviceId\":\"id\x01\""),
        device("\"deviceId\":\"" + std::string(300, 'd') + "\""),
        "{\"result\":{\"type\":2},\"errorCode\":5}",
        "{\"errorCode\":5,\"result\":null}",
        "{\"errorCode\":5}",
        full() + "}]trailing",
        full(manyChannels()),
        device(std::string("\"model\":\"ab\0cd\"", 15)),
    };
    for (const std::string& text : texts) {
        // Starts as false, so the test fails if the flag is never set. Agreement alone would not
        // do: it would also hold if the scan declined every text.
        bool scanned = false;
        EXPECT_EQ(deviceInfoDifference(text, &scanned), "") << text;
        EXPECT_TRUE(scanned) << text;
    }
}

TEST(DeviceInfoScan, LeavesEveryOtherShapeToTheGenericReader) {
    // Blanks between tokens, backslash escapes, repeated or unknown members, values of another
    // type, empty objects and cut-off text are all declined, even where the JSON is valid.
    const std::vector<std::string> texts = {
        " " + full(),
        device("\"type\": 1"),
        device("\"type\":1 "),
        device("\"model\":\"a\\\\b\""),
        device("\"model\":\"a\\tb\""),
        device("\"model\":5"),
        device("\"model\":null"),
        device("\"deviceId\":[\"x\"]"),
        device("\"type\":1,\"type\":2"),
        device("\"type\":1,\"vendor\":2"),
        device("\"type\":1e3"),
        device("\"type\":true"),
        device("\"channels\":5"),
        device("\"channels\":{\"a\":1}"),
        device("\"channels\":[{}]"),
        device("\"channels\":[null]"),
        device("\"channels\":[{\"devices\":\"x\"}]"),
        device("\"channels\":[{\"devices\":[{}]}]"),
        device("\"channels\":[{\"devices\":[{\"type\":1,\"type\":2}]}]"),
        device("\"channels\":[{\"totalLedsCount\":1,\"extra\":2}]"),
        device("\"channels\":[{\"totalLedsCount\":1},]"),
        "{\"errorCode\":0,\"result\":{}}",
        "{\"errorCode\":0,\"result\":[]}",
        "{\"errorCode\":0,\"result\":5}",
        "{\"result\":null,\"result\":{\"type\":1}}",
        full().substr(0, 60),
        "",
    };
    for (const std::string& text : texts) {
        // Starts as true, the opposite of the test above, so that a flag left untouched fails here
        // too.
        bool scanned = true;
        EXPECT_EQ(deviceInfoDifference(text, &scanned), "") << text;
        EXPECT_FALSE(scanned) << text;
    }
}

TEST(DeviceInfoScan, AgreesOnEverySingleByteVariant) {
    const std::string base = full();
    int scannedCount = 0;
    auto check = [&](const std::string& text) {
        bool scanned = false;
        EXPECT_EQ(deviceInfoDifference(text, &scanned), "") << text;
        scannedCount += scanned ? 1 : 0;
    };
    forEachByteVariant(base, check);
    // Guards against an empty success: if the scan declined nearly every variant, the comparisons
    // would pass without testing it.
    EXPECT_GT(scannedCount, 100);
}

}  // namespace
}  // namespace sdk
