// The wide record writer against the one-record writer: the same answer and
// the same text for every digit count at every place in a group, at the
// edges of groups and blocks, and for a bad record anywhere.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "api/color_records_wide.h"
#include "api/led_colors.h"

namespace {

using Colors = std::vector<HexlumeLedColor>;

struct Written {
    bool accepted;
    std::string text;
};

Written write(const Colors& colors, sdk::RecordWriter writer) {
    sdk::FrameBuffer frame;
    frame.append("x", 1);  // a refusal must leave what was there
    const bool accepted =
        sdk::putCheckedLedColors(frame, static_cast<int32_t>(colors.size()), colors.data(), writer);
    return {accepted, std::string(reinterpret_cast<const char*>(frame.payload()), frame.size())};
}

// "" when both writers give the same answer and text, else what differs.
std::string compareWriters(const Colors& colors) {
    const Written one = write(colors, sdk::RecordWriter::kOneByOne);
    const Written fastest = write(colors, sdk::RecordWriter::kFastest);
    if (one.accepted != fastest.accepted) {
        return fastest.accepted ? "the wide writer accepted a list the other refused"
                                : "the wide writer refused a list the other accepted";
    }
    if (one.text == fastest.text) {
        return {};
    }
    std::size_t at = 0;
    while (at < one.text.size() && at < fastest.text.size() && one.text[at] == fastest.text[at]) {
        ++at;
    }
    return "texts part at byte " + std::to_string(at) + ": \"" + one.text.substr(at, 40) +
           "\" one by one, \"" + fastest.text.substr(at, 40) + "\" wide";
}

class WideRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!sdk::wideRecordsAvailable()) {
            GTEST_SKIP() << "this CPU has no 512-bit vector instructions: one writer only";
        }
    }
};

// Every id, with components that run through 1, 2 and 3 digits at a pace
// of their own, so each count of digits meets each place in a group.
Colors everyId() {
    const int32_t components[] = {0, 9, 10, 99, 100, 255, 7, 42, 200};
    Colors colors;
    for (int32_t id = 0; id <= static_cast<int32_t>(sdk::kMaxLedId); ++id) {
        colors.push_back(
            {id, components[id % 9], components[(id / 9) % 9], components[(id / 81) % 9]});
    }
    return colors;
}

TEST_F(WideRecords, WriteEveryDigitCountAtEveryPlaceLikeTheOneRecordWriter) {
    const Colors all = everyId();
    EXPECT_EQ(compareWriters(all), "");
    // Shifted starts put each record at each place in a group of eight.
    for (std::size_t skip = 1; skip < 9; ++skip) {
        SCOPED_TRACE("from id " + std::to_string(skip));
        EXPECT_EQ(compareWriters(Colors(all.begin() + static_cast<long>(skip), all.end())), "");
    }
}

TEST_F(WideRecords, AgreeOnEveryLengthAroundGroupsAndBlocks) {
    const Colors all = everyId();
    for (std::size_t count = 1; count <= 140; ++count) {
        SCOPED_TRACE("count " + std::to_string(count));
        EXPECT_EQ(compareWriters(Colors(all.end() - static_cast<long>(count), all.end())), "");
    }
}

TEST_F(WideRecords, AgreeWhereverARecordIsBadOrOutOfOrder) {
    const struct {
        const char* name;
        void (*spoil)(Colors&, std::size_t);
    } faults[] = {
        {"red 256", [](Colors& c, std::size_t at) { c[at].r = 256; }},
        {"green 256", [](Colors& c, std::size_t at) { c[at].g = 256; }},
        {"green -1", [](Colors& c, std::size_t at) { c[at].g = -1; }},
        {"blue 256", [](Colors& c, std::size_t at) { c[at].b = 256; }},
        {"blue 65536", [](Colors& c, std::size_t at) { c[at].b = 65536; }},
        {"blue INT_MIN", [](Colors& c, std::size_t at) { c[at].b = INT_MIN; }},
        {"LED 1708", [](Colors& c, std::size_t at) { c[at].ledId = 1708; }},
        {"LED -1", [](Colors& c, std::size_t at) { c[at].ledId = -1; }},
        {"LED 65537", [](Colors& c, std::size_t at) { c[at].ledId = 65537; }},
        {"LED of the record before",
         [](Colors& c, std::size_t at) { c[at].ledId = at > 0 ? c[at - 1].ledId : 0; }},
        {"LED 0 again", [](Colors& c, std::size_t at) { c[at].ledId = 0; }},
        // Out of order but no repeat: accepted, by the slower way.
        {"two records swapped",
         [](Colors& c, std::size_t at) {
             if (at + 1 < c.size()) {
                 std::swap(c[at], c[at + 1]);
             }
         }},
        {"LED 1707 early", [](Colors& c, std::size_t at) { c[at].ledId = 1707; }},
    };
    const Colors all = everyId();
    const Colors list(all.begin() + 3, all.begin() + 3 + 150);
    for (const auto& fault : faults) {
        for (std::size_t at = 0; at < list.size(); ++at) {
            SCOPED_TRACE(std::string(fault.name) + " at record " + std::to_string(at));
            Colors colors = list;
            fault.spoil(colors, at);
            EXPECT_EQ(compareWriters(colors), "");
        }
    }
}

}  // namespace
