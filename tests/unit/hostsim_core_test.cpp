// The host simulator's building blocks that need neither JSON nor pipes.
#include <gtest/gtest.h>

#include "hostsim/color_list.h"
#include "hostsim/device_model.h"
#include "hostsim/fault_plan.h"
#include "hostsim/lighting_state.h"

namespace sdk::hostsim {
namespace {

// The colors are compared only when valid is true; for refused texts the list stays empty and
// unused.
struct ColorListCase {
    const char* text;
    bool valid;
    std::vector<LedColor> colors;
};

// Numbers are separated by commas and records by '#', with exactly four numbers to a record and no
// blanks. An empty text is a valid empty list, not an error. A number must fit in 32 signed bits:
// 2147483647 passes and 2147483648 is refused.
TEST(HostsimColorList, ParsesOnlyWellFormedLists) {
    const ColorListCase cases[] = {
        {"", true, {}},
        {"12,255,0,10#13,0,0,0", true, {{12, 255, 0, 10}, {13, 0, 0, 0}}},
        {"1,-1,256,7", true, {{1, -1, 256, 7}}},  // ranges are the caller's business
        {"2147483647,0,0,0", true, {{2147483647, 0, 0, 0}}},
        {"2147483648,0,0,0", false, {}},
        {"1,2,3", false, {}},
        {"1,2,3,4#", false, {}},
        {"#1,2,3,4", false, {}},
        {"1,2,3,4,5", false, {}},
        {"1,2,x,4", false, {}},
        {" 1,2,3,4", false, {}},
        {"1;2;3;4", false, {}},
        {"1,2,3,4##5,6,7,8", false, {}},
        {"-,2,3,4", false, {}},
    };
    for (const ColorListCase& c : cases) {
        const auto parsed = parseColorList(c.text);
        // Fatal, because the next step reads through the optional, which must hold a value.
        ASSERT_EQ(parsed.has_value(), c.valid) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(*parsed, c.colors) << '"' << c.text << '"';
        }
    }
}

// The '#' stands only between records, since the parser refuses a trailing one. Order is kept, so
// formatting and then parsing gives back the same list.
TEST(HostsimColorList, FormatsRecordsInOrderAndReadsThemBack) {
    const std::vector<LedColor> colors = {{12, 255, 0, 10}, {13, 0, 0, 0}, {1707, 1, 22, 133}};
    EXPECT_EQ(formatColorList(colors), "12,255,0,10#13,0,0,0#1707,1,22,133");
    EXPECT_EQ(formatColorList({}), "");
    EXPECT_EQ(parseColorList(formatColorList(colors)), colors);
}

// Client 1 and 2 both light LED 5; the winner changes with their standing.
class HostsimLighting : public ::testing::Test {
  protected:
    // Writes one red value to LED 5 for a client. As each client uses its own value, litRed tells
    // whose color is showing.
    void set(int client, int r) { state.setColors(client, {{5, r, 0, 0}}); }
    int litRed() const { return state.lit(5).r; }
    LightingState state;
};

// Owner 0 stands for nobody, so no client may use 0 as its number.
TEST_F(HostsimLighting, UnsetLedIsBlackAndOwnedByNobody) {
    EXPECT_EQ(state.lit(5), (Rgb{0, 0, 0}));
    EXPECT_EQ(state.owner(5), 0);
}

// Recency is that of the last write, not of the first: client 1 gets the LED back just by writing
// again.
TEST_F(HostsimLighting, EqualPrioritiesGoToTheMostRecentWrite) {
    set(1, 10);
    set(2, 20);
    EXPECT_EQ(litRed(), 20);
    set(1, 11);
    EXPECT_EQ(litRed(), 11);
    EXPECT_EQ(state.owner(5), 1);
}

// Client 1 wrote first but has priority 200 against the default of 0, so the later write loses.
TEST_F(HostsimLighting, HigherPriorityWinsWhateverTheOrderOfWrites) {
    state.setPriority(1, 200);
    set(1, 10);
    set(2, 20);
    EXPECT_EQ(litRed(), 10);
    // The new priority takes effect on the colors already stored; client 2 does not have to write
    // again for its 20 to show.
    state.setPriority(2, 201);
    EXPECT_EQ(litRed(), 20);
}

// Client 2 has the higher priority and the later write, so only control can explain client 1
// winning.
TEST_F(HostsimLighting, ControlHolderWinsOverPriorityOnLedsItSet) {
    state.setPriority(2, 255);
    set(1, 10);
    set(2, 20);
    ASSERT_TRUE(state.acquireControl(1));
    EXPECT_EQ(litRed(), 10);
    // Only the LEDs it set: elsewhere the other layers show through.
    state.setColors(2, {{6, 0, 99, 0}});
    EXPECT_EQ(state.lit(6).g, 99);
    // The losing color was kept underneath all the time, so it returns as soon as control is
    // released.
    ASSERT_TRUE(state.releaseControl(1));
    EXPECT_EQ(litRed(), 20);
}

// Asking again while holding control succeeds but is not counted: after two acquires, one release
// gives it up and the second release fails.
TEST_F(HostsimLighting, ControlIsExclusiveAndReleasedOnlyByItsHolder) {
    EXPECT_TRUE(state.acquireControl(1));
    EXPECT_TRUE(state.acquireControl(1));
    EXPECT_FALSE(state.acquireControl(2));
    EXPECT_FALSE(state.releaseControl(2));
    EXPECT_EQ(state.controlHolder(), 1);
    EXPECT_TRUE(state.releaseControl(1));
    EXPECT_FALSE(state.releaseControl(1));
    EXPECT_TRUE(state.acquireControl(2));
}

// Client 2 starts out ahead by control, priority and recency. Once it is removed, the older color
// of client 1 shows again, and client 2 reads as a newcomer with priority 0.
TEST_F(HostsimLighting, RemovingAClientDropsItsColorsPriorityAndControl) {
    state.setPriority(2, 100);
    set(1, 10);
    set(2, 20);
    ASSERT_TRUE(state.acquireControl(2));
    state.removeClient(2);
    EXPECT_EQ(litRed(), 10);
    EXPECT_EQ(state.priority(2), 0);
    EXPECT_EQ(state.controlHolder(), 0);
    state.removeClient(1);
    EXPECT_EQ(state.owner(5), 0);
}

// The rule's fields are kind, delay, client, method and count. Calls that do not match leave the
// count alone, so the two misses at the start still leave two hits. A rule that has run out is
// removed from the plan.
TEST(HostsimFaultPlan, MatchesClientAndMethodAndCountsDown) {
    FaultPlan plan;
    plan.add({FaultKind::Drop, 0, 2, "HexlumeGetDeviceCount", 2});
    EXPECT_FALSE(plan.takeForReply(1, "HexlumeGetDeviceCount"));
    EXPECT_FALSE(plan.takeForReply(2, "HexlumeGetDeviceInfo"));
    EXPECT_TRUE(plan.takeForReply(2, "HexlumeGetDeviceCount"));
    EXPECT_TRUE(plan.takeForReply(2, "HexlumeGetDeviceCount"));
    EXPECT_FALSE(plan.takeForReply(2, "HexlumeGetDeviceCount"));
    EXPECT_TRUE(plan.rules().empty());
}

// Rules are tried in the order they were added. Client 0 and an empty method match anything, so
// both rules fit the first call and the delay wins; once it is used up, the second rule answers
// every call until the plan is cleared.
TEST(HostsimFaultPlan, FirstMatchingRuleFiresAndForeverNeverRunsOut) {
    FaultPlan plan;
    plan.add({FaultKind::Delay, 300, 0, "", 1});
    plan.add({FaultKind::NonJson, 0, 0, "", kForever});
    const auto first = plan.takeForReply(1, "X");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, FaultKind::Delay);
    EXPECT_EQ(first->delayMs, 300);
    for (int i = 0; i < 5; ++i) {
        const auto next = plan.takeForReply(i, "Y");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->kind, FaultKind::NonJson);
    }
    plan.clear();
    EXPECT_FALSE(plan.takeForReply(1, "X"));
}

// One plan holds both sorts of fault, but each take function sees only its own sort. The first
// call would match a wildcard rule, yet it neither fires nor uses up the client id fault.
TEST(HostsimFaultPlan, ClientIdFaultsAndReplyFaultsDoNotMix) {
    FaultPlan plan;
    plan.add({FaultKind::ClientIdSilent, 0, 0, "", 1});
    EXPECT_FALSE(plan.takeForReply(1, "HexluemHandshakeMethod"));
    plan.add({FaultKind::Drop, 0, 0, "", 1});
    const auto clientId = plan.takeForClientId();
    ASSERT_TRUE(clientId);
    EXPECT_EQ(clientId->kind, FaultKind::ClientIdSilent);
    // Only the drop rule is left at this point, and asking for a client id fault must neither
    // return it nor consume it.
    EXPECT_FALSE(plan.takeForClientId());
    EXPECT_TRUE(plan.takeForReply(1, "HexluemHandshakeMethod"));
}

// Each name must lead back to its kind, and an unknown name gives an empty result. The kinds are
// listed by hand, so a new one is covered only when it is added here.
TEST(HostsimFaultPlan, KindNamesReadBack) {
    for (FaultKind kind :
         {FaultKind::Delay, FaultKind::Drop, FaultKind::NonJson, FaultKind::EmptyPayload,
          FaultKind::ZeroByteOnly, FaultKind::HugeLength, FaultKind::ClosePipes,
          FaultKind::CloseCallback, FaultKind::ClientIdZeroByte, FaultKind::ClientIdSilent}) {
        EXPECT_EQ(faultKindFromName(faultKindName(kind)), kind) << faultKindName(kind);
    }
    EXPECT_FALSE(faultKindFromName("explode"));
}

TEST(HostsimDefaultModel, KeyboardMouseAndControllerAsDocumented) {
    const DeviceModel model = defaultDeviceModel();
    EXPECT_EQ(validateDeviceModel(model), "");
    // Fatal, since the rest of the test indexes the three devices by position.
    ASSERT_EQ(model.devices.size(), 3u);

    const Device& keyboard = model.devices[0];
    EXPECT_EQ(keyboard.type, DeviceTypeKeyboard);
    EXPECT_GE(keyboard.leds.size(), 104u);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const Led* key = keyboard.findKey(std::string(1, letter));
        // findKey returns null for a name it does not know, so the pointer is checked before it is
        // used.
        ASSERT_NE(key, nullptr) << letter;
        EXPECT_NE(key->vendorKey, 0) << letter;
        EXPECT_GT(key->width, 10.0) << letter;
    }
    // Real geometry: Q sits above A, A left of S, Space is wide.
    EXPECT_LT(keyboard.findKey("Q")->top, keyboard.findKey("A")->top);
    EXPECT_LT(keyboard.findKey("A")->left, keyboard.findKey("S")->left);
    EXPECT_GT(keyboard.findKey("Space")->width, 100.0);
    EXPECT_GT(keyboard.findKey("NumPlus")->height, keyboard.findKey("Num7")->height);

    const Device& mouse = model.devices[1];
    EXPECT_EQ(mouse.type, DeviceTypeMouse);
    EXPECT_GE(mouse.leds.size(), 2u);

    const Device& controller = model.devices[2];
    EXPECT_EQ(controller.type, DeviceTypeLedController);
    ASSERT_EQ(controller.channels.size(), 2u);
    int channelLeds = 0;
    for (const Channel& channel : controller.channels) {
        EXPECT_FALSE(channel.devices.empty());
        channelLeds += channel.totalLedsCount();
    }
    // The controller lists its LEDs in one vector, while the channels count them through their own
    // devices. The two totals have to agree, or some LEDs would belong to no channel.
    EXPECT_EQ(static_cast<size_t>(channelLeds), controller.leds.size());

    // It does not matter which device has the properties, only that the default model offers at
    // least one of each type to query.
    bool anyBool = false, anyInt = false;
    for (const Device& device : model.devices) {
        anyBool |= !device.boolProperties.empty();
        anyInt |= !device.int32Properties.empty();
    }
    EXPECT_TRUE(anyBool);
    EXPECT_TRUE(anyInt);
}

// Each row spoils a fresh copy of the default model in one place, so only that problem can be
// reported. LED ids run from 1 to 1707, which makes 0 and 1708 the nearest bad values. A bool
// property id needs the bit 0x1000, so 0x2005 is refused, and an int id needs 0x2000, so 0x1005
// is.
TEST(HostsimDeviceModel, ValidationNamesTheFirstProblem) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(DeviceModel&);
        const char* expected;
    };
    const Case cases[] = {
        {"id 0", [](DeviceModel& m) { m.devices[1].leds[0].ledId = 0; }, "outside"},
        {"id 1708", [](DeviceModel& m) { m.devices[1].leds[0].ledId = 1708; }, "outside"},
        {"shared id", [](DeviceModel& m) { m.devices[1].leds[0].ledId = 1; }, "used twice"},
        {"bool bit", [](DeviceModel& m) { m.devices[0].boolProperties[0x2005] = true; }, "0x1000"},
        {"int bit", [](DeviceModel& m) { m.devices[0].int32Properties[0x1005] = 1; }, "0x2000"},
    };
    for (const Case& c : cases) {
        DeviceModel model = defaultDeviceModel();
        c.spoil(model);
        // Only a telling part of the message is compared, so its wording can change as long as
        // that part stays.
        EXPECT_NE(validateDeviceModel(model).find(c.expected), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace sdk::hostsim
