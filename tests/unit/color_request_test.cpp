// The color-writing requests written straight into a frame against the same
// requests built as JSON values and written by the JSON writer, over
// generated color arrays, queues and buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "support/color_request_compare.h"

namespace {

using sdk::DeviceColorMap;
using sdk::LedColorMap;
using Colors = std::vector<HexlumeLedColor>;

// Values where digit counts, the table's edges and the checks' limits lie.
const int32_t kEdgeValues[] = {0,   1,    9,    10,      99,      100,         255,        256,
                               999, 1000, 1707, 1708,    9999,    10000,       -1,         -9,
                               -10, -255, -256, INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1};

// Every draw comes from one engine, so a fixed seed repeats the same run, and a draw added,
// removed or moved changes all the data generated after it. Another standard library may give
// other data for the same seed, as the distributions and the shuffle are not pinned down by the
// standard.
class Generator {
  public:
    explicit Generator(std::uint32_t seed) : random(seed) {}

    // Both ends are included and low must not exceed high, so a caller picking an index passes
    // size - 1 and needs a list that is not empty.
    int32_t between(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    }
    bool chance(int percent) { return between(1, 100) <= percent; }

    // About 30% edge values, 35% values within 0..1707 and 35% from the whole int32_t range. The
    // last group alone would hardly ever give a short number or a valid id.
    int32_t anyValue() {
        if (chance(30)) {
            return kEdgeValues[between(0, static_cast<int32_t>(std::size(kEdgeValues)) - 1)];
        }
        return chance(50) ? between(0, 1707) : between(INT_MIN, INT_MAX);
    }

    // Distinct ids 0..1707 in random order, components 0..255: what passes.
    Colors validArray(int32_t count) {
        // The whole table is shuffled and its front taken, so no id repeats. count may be at most
        // the size of this table, since ids[i] is read below without a check.
        std::vector<int32_t> ids(sdk::kMaxLedId + 1);
        std::iota(ids.begin(), ids.end(), 0);
        std::shuffle(ids.begin(), ids.end(), random);
        Colors colors;
        for (int32_t i = 0; i < count; ++i) {
            colors.push_back({ids[i], component(), component(), component()});
        }
        return colors;
    }

    // One field of one record made wrong, or an id repeated.
    void spoil(Colors& colors) {
        // The list needs at least one record: for an empty one last is -1 and the index draw has
        // no valid range.
        const auto last = static_cast<int32_t>(colors.size()) - 1;
        HexlumeLedColor& c = colors[between(0, last)];
        switch (between(0, 4)) {
            case 0:
                c.ledId = chance(50) ? 1708 + between(0, 100000) : -between(1, 100);
                break;
            case 1:
                c.r = chance(50) ? 256 : INT_MIN;
                break;
            case 2:
                c.g = chance(50) ? -1 : INT_MAX;
                break;
            case 3:
                c.b = 256 + between(0, 1000);
                break;
            default:
                if (last > 0) {
                    const int32_t from = between(0, last);
                    // Drawn from one value fewer and then moved past from, so a record is never
                    // paired with itself: with last 3 and from 1, the draws 0, 1, 2 become 0, 2,
                    // 3.
                    int32_t to = between(0, last - 1);
                    to += to >= from ? 1 : 0;
                    colors[to].ledId = colors[from].ledId;
                }
                break;
        }
    }

    LedColorMap anyQueue(int32_t count) {
        LedColorMap map;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t id = chance(80) ? between(0, 1707) : anyValue();
            // Keyed by id, so a repeated draw replaces the earlier entry and the map can end up
            // with fewer than count entries.
            map[id] = {id, anyValue(), anyValue(), anyValue()};
        }
        return map;
    }

  private:
    int32_t component() { return chance(20) ? (chance(50) ? 0 : 255) : between(0, 255); }

    std::mt19937 random;
};

TEST(ColorRequest, WritesTheWritersTextForEveryArrayItAccepts) {
    Generator generate(1707);
    const int32_t counts[] = {1, 2, 3, 10, 104, 500, 1706, 1707, 1708};
    for (const int32_t count : counts) {
        for (int round = 0; round < 20; ++round) {
            Colors colors = generate.validArray(std::min<int32_t>(count, sdk::kMaxLedId + 1));
            // Lists in id order, wholly or up to some record, take another way.
            if (round % 3 != 0) {
                // A remainder of 1 sorts the whole list and 2 sorts a front part of random length,
                // possibly empty; rounds with remainder 0 skip this and keep the shuffled order.
                const auto sorted =
                    round % 3 == 1
                        ? colors.end()
                        : colors.begin() + generate.between(0, static_cast<int32_t>(colors.size()));
                std::sort(colors.begin(), sorted,
                          [](const auto& a, const auto& b) { return a.ledId < b.ledId; });
            }
            if (count > static_cast<int32_t>(sdk::kMaxLedId) + 1) {
                colors.push_back(colors[generate.between(0, 1707)]);  // one id too many
            }
            SCOPED_TRACE("count " + std::to_string(colors.size()) + ", round " +
                         std::to_string(round));
            const auto size = static_cast<int32_t>(colors.size());
            EXPECT_EQ(sdk::test::compareSetColorsRequest(size, colors.data()), "");
            // A list of one record can come out of this still valid, when the repeated id is the
            // fault drawn. The check after it therefore asks for agreement between the two ways,
            // not for a refusal.
            generate.spoil(colors);
            EXPECT_EQ(sdk::test::compareSetColorsRequest(size, colors.data()), "");
        }
    }
}

TEST(ColorRequest, RefusesWhatTheChecksRefuse) {
    const HexlumeLedColor one[] = {{1, 2, 3, 4}};
    const struct {
        const char* name;
        Colors colors;
    } cases[] = {
        {"LED 1708 last", {{0, 0, 0, 0}, {1708, 0, 0, 0}}},
        {"LED -1", {{-1, 0, 0, 0}}},
        {"red 256 after good records", {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 256, 0, 0}}},
        {"blue -1", {{1707, 255, 255, -1}}},
        {"LED 0 twice", {{0, 0, 0, 0}, {5, 0, 0, 0}, {0, 1, 1, 1}}},
        {"LED 1707 twice", {{1707, 0, 0, 0}, {1707, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sdk::FrameBuffer frame;
        // Asserted apart from the comparison, which would also pass if both ways accepted the
        // list.
        EXPECT_FALSE(sdk::putSetColorsRequest(frame, static_cast<int32_t>(c.colors.size()),
                                              c.colors.data()));
        EXPECT_EQ(sdk::test::compareSetColorsRequest(static_cast<int32_t>(c.colors.size()),
                                                     c.colors.data()),
                  "");
    }
    sdk::FrameBuffer frame;
    EXPECT_FALSE(sdk::putSetColorsRequest(frame, 0, one));
    EXPECT_FALSE(sdk::putSetColorsRequest(frame, -1, one));
    EXPECT_FALSE(sdk::putSetColorsRequest(frame, 1, nullptr));
    EXPECT_FALSE(sdk::putSetColorsRequest(frame, INT32_MAX, nullptr));  // no room asked for
    EXPECT_EQ(frame.capacity(), sdk::FrameBuffer::kInlineRoom);
}

TEST(ColorRequest, QueuedColorsAndFlushesMatchTheWriterForAnyValues) {
    Generator generate(20261221);
    EXPECT_EQ(sdk::test::compareQueuedColorsRequest(LedColorMap()), "");
    EXPECT_EQ(sdk::test::compareFlushRequest(DeviceColorMap()), "");  // "null"
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The first ten rounds take the sizes 0 to 9 in turn, so the empty and the very short
        // queues are sure to be met. Later rounds draw up to 120, and up to 3000 when the round
        // divides by 7.
        const int32_t count = round < 10 ? round : generate.between(0, round % 7 == 0 ? 3000 : 120);
        EXPECT_EQ(sdk::test::compareQueuedColorsRequest(generate.anyQueue(count)), "");
        DeviceColorMap devices;
        const int32_t deviceCount = generate.between(0, 6);
        for (int32_t d = 0; d < deviceCount; ++d) {
            // Small indexes are favored, but any int32_t can appear, negative ones too. An index
            // drawn twice keeps only its later queue, and a queue may be empty.
            const int32_t index =
                generate.chance(70) ? generate.between(0, 20) : generate.anyValue();
            devices[index] = generate.anyQueue(generate.between(0, 40));
        }
        EXPECT_EQ(sdk::test::compareFlushRequest(devices), "");
    }
}

TEST(ColorRequest, AppendsToWhatTheFrameHolds) {
    // A frame that grew from a small start keeps every byte written before.
    sdk::FrameBuffer frame;
    frame.append("x", 1);
    Generator generate(7);
    const Colors colors = generate.validArray(1707);
    ASSERT_TRUE(sdk::putSetColorsRequest(frame, 1707, colors.data()));
    EXPECT_EQ(
        sdk::test::payloadText(frame),
        "x" + sdk::buildColorsRequest(sdk::method::kSetLedsColors, 1707, colors.data()).toString());
    frame.sealLength();
    // Read only after sealLength(), which fills in the length. The four bytes hold the payload
    // size, lowest byte first, and the leading \"x\" counts: a size of 300 would read 44, 1, 0, 0,
    // and 44 + 1 * 256 = 300.
    const std::uint8_t* field = frame.frame();
    EXPECT_EQ(field[0] | field[1] << 8 | field[2] << 16 | field[3] << 24,
              static_cast<int>(frame.size()));
}

}  // namespace
