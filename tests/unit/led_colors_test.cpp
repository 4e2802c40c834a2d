// The color array checks and the color-list text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/led_colors.h"

namespace {

using sdk::checkLedColors;
using sdk::decodeLedColors;
using sdk::encodeLedColors;

// One array with the answer expected in each check mode. The write mode refuses what the read mode
// refuses and also components outside 0 to 255, so passesWrite does not occur without passesRead.
struct CheckCase {
    const char* name;
    std::vector<HexlumeLedColor> colors;
    bool passesWrite;  // range and ids
    bool passesRead;   // ids only
};

TEST(LedColors, ChecksCoverIdsComponentsAndRepeats) {
    // The ids are tried on both sides of their limits: 0 and 1707 pass, -1 and 1708 do not. In the
    // last row LED 4 returns after another LED and with another color, so a check of neighbours or
    // of whole records would miss it.
    const CheckCase cases[] = {
        {"one LED", {{1, 0, 0, 0}}, true, true},
        {"LED 0 and 1707", {{0, 1, 2, 3}, {1707, 255, 255, 255}}, true, true},
        {"LED 1708", {{1708, 0, 0, 0}}, false, false},
        {"LED -1", {{-1, 0, 0, 0}}, false, false},
        {"red 256", {{1, 256, 0, 0}}, false, true},
        {"green -1", {{1, 0, -1, 0}}, false, true},
        {"blue 256", {{1, 0, 0, 256}}, false, true},
        {"repeated LED", {{4, 0, 0, 0}, {5, 0, 0, 0}, {4, 1, 1, 1}}, false, false},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = static_cast<int32_t>(c.colors.size());
        EXPECT_EQ(checkLedColors(count, c.colors.data(), sdk::kCheckRangeAndIds), c.passesWrite);
        EXPECT_EQ(checkLedColors(count, c.colors.data(), sdk::kCheckLedIds), c.passesRead);
    }
}

TEST(LedColors, ChecksRefuseEmptyAndNullArrays) {
    const HexlumeLedColor one{1, 2, 3, 4};
    EXPECT_FALSE(checkLedColors(0, &one, sdk::kCheckRangeAndIds));
    // A negative count has to be refused before it is used as a length, or it would turn into a
    // huge one when made unsigned.
    EXPECT_FALSE(checkLedColors(-3, &one, sdk::kCheckRangeAndIds));
    EXPECT_FALSE(checkLedColors(1, nullptr, sdk::kCheckRangeAndIds));  // never read through it
    EXPECT_FALSE(checkLedColors(1, nullptr, sdk::kCheckLedIds));
}

TEST(LedColors, EncodesRecordsJoinedByHash) {
    const HexlumeLedColor colors[] = {{12, 255, 0, 10}, {13, 0, 0, 0}};
    EXPECT_EQ(encodeLedColors(2, colors), "12,255,0,10#13,0,0,0");
    // The count decides how much is written, not the array: the second record is left out, and no
    // '#' follows the first.
    EXPECT_EQ(encodeLedColors(1, colors), "12,255,0,10");
    EXPECT_EQ(encodeLedColors(0, colors), "");
    // 2147483648 does not fit an int, so the smallest value is spelled as a subtraction. The
    // encoder does no range check and writes such fields as they are.
    const HexlumeLedColor negative[] = {{-1, -2147483647 - 1, 2147483647, 0}};
    EXPECT_EQ(encodeLedColors(1, negative), "-1,-2147483648,2147483647,0");
}

// The plain way to write the list, to hold the fast writer against.
std::string joinedRecords(const std::vector<HexlumeLedColor>& colors) {
    std::string text;
    for (const HexlumeLedColor& c : colors) {
        // Empty text marks the first record. That works because a record writes at least seven
        // characters, as in "0,0,0,0".
        if (!text.empty())
            text += '#';
        text += std::to_string(c.ledId) + ',' + std::to_string(c.r) + ',' + std::to_string(c.g) +
                ',' + std::to_string(c.b);
    }
    return text;
}

TEST(LedColors, EncodesEveryValueWidthAndLongListsLikeThePlainJoin) {
    std::vector<HexlumeLedColor> everyTabled;  // 0..1707 in each field
    for (int32_t v = 0; v <= 1707; ++v)
        everyTabled.push_back({v, 1707 - v, v % 256, (v * 7) % 1708});
    // Four fields of 11 characters and three commas make 47 per record, so 300 records with 299
    // separators come to 14399 characters.
    std::vector<HexlumeLedColor> widest(
        300, HexlumeLedColor{-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1});
    std::vector<HexlumeLedColor> mixed;
    // Switches between small, large and negative numbers within a record: v = 0 gives
    // 1708,0,2147483647,-1 and v = 1 gives 1,-1,2147483646,1707.
    for (int32_t v = 0; v < 500; ++v)
        mixed.push_back({v % 3 == 0 ? 1708 + v : v, -v, 2147483647 - v, v % 2 ? 1707 : -1});
    const struct {
        const char* name;
        std::vector<HexlumeLedColor> colors;
    } cases[] = {
        {"every tabled value", everyTabled},
        {"widest records, far beyond the estimate", widest},
        {"tabled and untabled mixed", mixed},
        {"edges", {{1707, 1708, 0, -1}, {0, 999, 1000, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeLedColors(static_cast<int32_t>(c.colors.size()), c.colors.data()),
                  joinedRecords(c.colors));
    }
    // The map form writes the same records, in the map's order.
    sdk::LedColorMap map;
    // These 300 records share one id, so the map keeps a single entry of them; the 500 mixed ids
    // are all different and bring it to 501.
    for (const HexlumeLedColor& color : widest)
        map[color.ledId] = color;
    for (const HexlumeLedColor& color : mixed)
        map[color.ledId] = color;
    std::vector<HexlumeLedColor> inMapOrder;
    // The expected order is read from the same map, so the test does not depend on how the map
    // sorts its entries.
    for (const auto& entry : map)
        inMapOrder.push_back(entry.second);
    EXPECT_EQ(encodeLedColors(map), joinedRecords(inMapOrder));
    EXPECT_EQ(encodeLedColors(sdk::LedColorMap()), "");
}

struct DecodeCase {
    const char* text;
    std::vector<HexlumeLedColor> expected;
};

TEST(LedColors, DecoderReadsWhatItCanAndNeverHalfARecord) {
    // A record counts once all four numbers are read, and decoding stops at the first number that
    // cannot be: "1,2,3,4#9,9" keeps one record, and 99999999999 is too large for the field and
    // gives none. In the last row the "5" is used up as the separator, so the next number would
    // start at a comma and decoding ends.
    const DecodeCase cases[] = {
        {"", {}},
        {"1,2,3,4", {{1, 2, 3, 4}}},
        {"1,2,3,4#", {{1, 2, 3, 4}}},
        {"12,255,0,10#13,0,0,0", {{12, 255, 0, 10}, {13, 0, 0, 0}}},
        {" 1 , 2 ,\t3 ,\n4 # 5;6;7;8", {{1, 2, 3, 4}, {5, 6, 7, 8}}},  // any separator
        {"-1,+2,3,4", {{-1, 2, 3, 4}}},
        {"1,2,3", {}},
        {"1,2,x,4", {}},
        {"1,2,3,4#9,9", {{1, 2, 3, 4}}},
        {"1,2,3,4#x", {{1, 2, 3, 4}}},
        {"abc", {}},
        {"99999999999,1,1,1", {}},
        {"1,2,3,4 5,6,7,8", {{1, 2, 3, 4}}},  // the "5" is taken as the separator
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decodeLedColors(c.text);
        // Must stop the test on a mismatch, because the loop below indexes the expected list by
        // the decoded size.
        ASSERT_EQ(decoded.size(), c.expected.size());
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            EXPECT_EQ(decoded[i].ledId, c.expected[i].ledId);
            EXPECT_EQ(decoded[i].r, c.expected[i].r);
            EXPECT_EQ(decoded[i].g, c.expected[i].g);
            EXPECT_EQ(decoded[i].b, c.expected[i].b);
        }
    }
}

}  // namespace
