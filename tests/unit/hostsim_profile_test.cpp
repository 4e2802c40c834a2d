// Profile files: the built-in profile survives being written and read, and
// a broken profile is refused with the place of the fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "hostsim/profile.h"

namespace sdk::hostsim {
namespace {

// Checks that a device model can be written as text and read back, and that the reader accepts
// sparse profiles but refuses faulty ones with a message that says where. Data runs from a
// DeviceModel through profileText into parseProfile, or by way of a file into loadProfileFile, and
// the resulting model is compared member by member with the one it started from. A ProfileResult
// is tested for a model before it is dereferenced, and its error text is printed when there is
// none. The refusal tests are tables of small JSON texts, each with a fragment that the message
// must contain.
void expectSameLed(const Led& a, const Led& b) {
    EXPECT_EQ(a.ledId, b.ledId);
    EXPECT_DOUBLE_EQ(a.top, b.top);
    EXPECT_DOUBLE_EQ(a.left, b.left);
    EXPECT_DOUBLE_EQ(a.height, b.height);
    EXPECT_DOUBLE_EQ(a.width, b.width);
    EXPECT_EQ(a.keyName, b.keyName);
    EXPECT_EQ(a.vendorKey, b.vendorKey);
}

// Walks both models in step. Sizes are compared with ASSERT before the loops index into b, because
// a shorter b would otherwise be read past its end. A failed ASSERT leaves only this helper, so
// the calling test carries on after it.
void expectSameModel(const DeviceModel& a, const DeviceModel& b) {
    ASSERT_EQ(a.devices.size(), b.devices.size());
    for (size_t d = 0; d < a.devices.size(); ++d) {
        const Device& x = a.devices[d];
        const Device& y = b.devices[d];
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.model, y.model);
        EXPECT_EQ(x.deviceId, y.deviceId);
        EXPECT_EQ(x.physicalLayout, y.physicalLayout);
        EXPECT_EQ(x.logicalLayout, y.logicalLayout);
        EXPECT_EQ(x.capsMask, y.capsMask);
        ASSERT_EQ(x.leds.size(), y.leds.size());
        for (size_t i = 0; i < x.leds.size(); ++i)
            expectSameLed(x.leds[i], y.leds[i]);
        ASSERT_EQ(x.channels.size(), y.channels.size());
        for (size_t c = 0; c < x.channels.size(); ++c) {
            ASSERT_EQ(x.channels[c].devices.size(), y.channels[c].devices.size());
            for (size_t k = 0; k < x.channels[c].devices.size(); ++k) {
                EXPECT_EQ(x.channels[c].devices[k].type, y.channels[c].devices[k].type);
                EXPECT_EQ(x.channels[c].devices[k].ledCount, y.channels[c].devices[k].ledCount);
            }
        }
        // The properties are compared as whole containers, so an extra, a missing or a changed
        // entry fails here without a loop.
        EXPECT_EQ(x.boolProperties, y.boolProperties);
        EXPECT_EQ(x.int32Properties, y.int32Properties);
    }
}

TEST(HostsimProfile, BuiltInProfileReadsBackUnchanged) {
    const DeviceModel model = defaultDeviceModel();
    // Parsed without the lenient argument, so a member that profileText writes but parseProfile
    // does not know would fail this test as well.
    const ProfileResult read = parseProfile(profileText(model));
    ASSERT_TRUE(read.model) << read.error;
    expectSameModel(*read.model, model);
}

TEST(HostsimProfile, MinimalProfileTakesDefaults) {
    // The first device has one LED with nothing but its id, the second has only a model name.
    // Between them they show that a left-out number becomes 0.0, a left-out string becomes empty
    // and a left-out list has no entries.
    const ProfileResult read =
        parseProfile("{\"devices\":[{\"leds\":[{\"ledId\":7}]},{\"model\":\"bare\"}]}");
    ASSERT_TRUE(read.model) << read.error;
    ASSERT_EQ(read.model->devices.size(), 2u);
    const Device& first = read.model->devices[0];
    ASSERT_EQ(first.leds.size(), 1u);
    EXPECT_EQ(first.leds[0].ledId, 7);
    EXPECT_EQ(first.leds[0].width, 0.0);
    EXPECT_EQ(first.model, "");
    EXPECT_TRUE(read.model->devices[1].leds.empty());

    // An empty device list is a valid profile with no devices, unlike the empty text in the next
    // test, which is an error.
    const ProfileResult empty = parseProfile("{\"devices\":[]}");
    ASSERT_TRUE(empty.model) << empty.error;
    EXPECT_TRUE(empty.model->devices.empty());
}

TEST(HostsimProfile, BrokenProfilesAreRefusedWithThePlace) {
    // The expected text is only a fragment searched for in the message, so a row can pin the
    // place, the reason or both without repeating the full wording.
    struct Case {
        const char* text;
        const char* expected;
    };
    // Most rows hold one fault in an otherwise acceptable profile. LED id 1708 is one past the
    // upper bound of 1707. Id 3 stands in two different devices, so ids must be unique across the
    // whole profile and not just within a device. Property id 8193 is 0x2001: boolProperties
    // refuses it with a message naming 0x1000, while in int32Properties the complaint is about the
    // value true instead.
    const Case cases[] = {
        {"", "line 1, column 1: the file is empty"},
        {"[1]", "not a JSON object"},
        {"{\"devices\":5}", "\"devices\" must be an array"},
        {"{\"devices\":[7]}", "devices[0]: must be an object"},
        {"{\"devices\":[{\"type\":\"keyboard\"}]}", "devices[0]: \"type\" must be a whole number"},
        {"{\"devices\":[{\"model\":3}]}", "\"model\" must be a string"},
        {"{\"devices\":[{\"leds\":[{\"top\":1}]}]}", "devices[0].leds[0]: \"ledId\" missing"},
        {"{\"devices\":[{\"leds\":[{\"ledId\":1.5}]}]}", "\"ledId\" must be a whole number"},
        {"{\"devices\":[{\"leds\":[{\"ledId\":1,\"top\":\"0\"}]}]}", "\"top\" must be a number"},
        {"{\"devices\":[{\"leds\":[{\"ledId\":1708}]}]}", "outside 1..1707"},
        {"{\"devices\":[{\"leds\":[{\"ledId\":3}]},{\"leds\":[{\"ledId\":3}]}]}", "used twice"},
        {"{\"devices\":[{\"channels\":[{\"devices\":[{\"deviceLedCount\":\"8\"}]}]}]}",
         "devices[0].channels[0].devices[0]"},
        {"{\"devices\":[{\"boolProperties\":[{\"id\":4097}]}]}", "needs id and value"},
        {"{\"devices\":[{\"boolProperties\":[{\"id\":4097,\"value\":1}]}]}", "true or false"},
        {"{\"devices\":[{\"boolProperties\":[{\"id\":8193,\"value\":true}]}]}", "0x1000"},
        {"{\"devices\":[{\"int32Properties\":[{\"id\":8193,\"value\":true}]}]}",
         "\"value\" must be a whole number"},
    };
    for (const Case& c : cases) {
        const ProfileResult read = parseProfile(c.text);
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the printed
        // text tells which row it was.
        EXPECT_FALSE(read.model) << c.text;
        EXPECT_NE(read.error.find(c.expected), std::string::npos) << c.text << " -> " << read.error;
    }
}

// Every member may be left out: "{}" is read as the JSON reader's null, and
// must still count as an empty object here.
TEST(HostsimProfile, EmptyObjectsAndListsAreAccepted) {
    const struct {
        const char* text;
        // The number of devices the text must yield. An empty object inside the list still counts,
        // so [{},{}] gives 2.
        size_t devices;
    } cases[] = {
        {"{}", 0},
        {" {\n} ", 0},
        {"{\"devices\":[]}", 0},
        {"{\"devices\":[{}]}", 1},
        {"{\"devices\":[{},{}]}", 2},
        {"{\"devices\":[{\"leds\":[],\"channels\":[{}],\"boolProperties\":[]}]}", 1},
        {"{\"devices\":[{\"channels\":[{\"devices\":[{}]}]}]}", 1},
    };
    for (const auto& c : cases) {
        const ProfileResult read = parseProfile(c.text);
        ASSERT_TRUE(read.model) << c.text << " -> " << read.error;
        EXPECT_EQ(read.model->devices.size(), c.devices) << c.text;
        // These texts are read strictly, and leaving members out must not produce a warning
        // either.
        EXPECT_TRUE(read.warnings.empty());
    }
    // The table checks only the number of devices, so this text is parsed again to look inside:
    // the empty object in the channel's list must be kept as one device, not dropped.
    const ProfileResult channel =
        parseProfile("{\"devices\":[{\"channels\":[{\"devices\":[{}]}]}]}");
    ASSERT_TRUE(channel.model);
    ASSERT_EQ(channel.model->devices[0].channels.size(), 1u);
    EXPECT_EQ(channel.model->devices[0].channels[0].devices.size(), 1u);
}

// The literal null and an object where a list belongs stay refused, and a
// text that breaks off says where.
TEST(HostsimProfile, SyntaxErrorsGiveLineAndColumn) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"{\"devices\":[null]}", "devices[0]: must be an object"},
        {"{\"devices\":{}}", "\"devices\" must be an array"},
        {"null", "not a JSON object"},
        {"{\"devices\":[{\"model\":\"x\"",
         "line 1, column 25: the text ends early: expected ',' or '}'"},
        {"{\n  \"devices\": [\n    {\"model\": \"x\",\n", "line 4, column 1: the text ends early"},
        {"{\n  \"devices\": [\n    {\"model\": \"x\" \"type\": 2}\n  ]\n}",
         "line 3, column 19: expected ',' or '}'"},
        {"{\"devices\":[{\"model\":\"x}]}",
         "line 1, column 22: the string that starts here has no"},
        {"{\"devices\":[{\"type\":-}]}", "line 1, column 21: a malformed number"},
        {"{\"devices\":[]} x", "line 1, column 16: more text after the end"},
        {"{devices:[]}", "line 1, column 2: expected a member name in quotes"},
    };
    for (const auto& c : cases) {
        const ProfileResult read = parseProfile(c.text);
        EXPECT_FALSE(read.model) << c.text;
        EXPECT_NE(read.error.find(c.expected), std::string::npos) << c.text << " -> " << read.error;
    }
}

TEST(HostsimProfile, UnknownMembersAreErrorsOrWarningsWhenLenient) {
    // The path names the object that holds the stray member, with indexes from 0, so leds[1] is
    // the second LED. At the top level the path is "profile", and column 2 is the opening quote of
    // the misspelt name.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"{\"devcies\":[]}", "profile: unknown member \"devcies\" (line 1, column 2)"},
        {"{\"devices\":[{\"modle\":\"x\"}]}", "devices[0]: unknown member \"modle\""},
        {"{\"devices\":[{\"leds\":[{\"ledId\":1},{\"ledId\":2,\"color\":3}]}]}",
         "devices[0].leds[1]: unknown member \"color\""},
        {"{\"devices\":[{\"channels\":[{\"devices\":[{\"count\":8}]}]}]}",
         "devices[0].channels[0].devices[0]: unknown member \"count\""},
        {"{\"devices\":[{\"int32Properties\":[{\"id\":8193,\"value\":1,\"v\":2}]}]}",
         "devices[0].int32Properties[0]: unknown member \"v\""},
    };
    for (const auto& c : cases) {
        const ProfileResult strict = parseProfile(c.text);
        EXPECT_FALSE(strict.model) << c.text;
        EXPECT_NE(strict.error.find(c.expected), std::string::npos) << strict.error;
        // The second argument makes the reader lenient: the same text now gives a model, and the
        // message that was an error arrives as a warning.
        const ProfileResult lenient = parseProfile(c.text, true);
        ASSERT_TRUE(lenient.model) << c.text << " -> " << lenient.error;
        // Each text has exactly one unknown member, so a second warning would mean it was reported
        // twice. The size must also be known before warnings[0] is read.
        ASSERT_EQ(lenient.warnings.size(), 1u) << c.text;
        EXPECT_NE(lenient.warnings[0].find(c.expected), std::string::npos) << lenient.warnings[0];
    }
}

TEST(HostsimProfile, WrittenIndentedInAFixedOrderWithShortNumbers) {
    DeviceModel model;
    Device device;
    device.model = "Pad \"X\"";
    device.deviceId = "HS-1";
    Led led;
    led.ledId = 5;
    led.top = 0.525;
    led.left = 0.1 + 0.2;  // not 0.3: written exactly
    led.width = 18;
    led.height = 1e-7;
    led.keyName = "Esc";
    device.leds.push_back(led);
    device.boolProperties[4097] = true;
    model.devices.push_back(device);
    const std::string text = profileText(model);
    // Writing the same model twice must give identical text.
    EXPECT_EQ(text, profileText(model));
    // The fragments fix the indentation, the member order inside an LED, the escaped quotes and
    // the form of an empty list. They also guard the digits of left: 0.30000000000000004 is one
    // step of a double above 0.3, and EXPECT_DOUBLE_EQ accepts four such steps, so the model
    // comparison below would not notice a rounded 0.3.
    const char* expected[] = {
        "{\n  \"devices\": [\n    {\n      \"type\": 0,\n      \"model\": \"Pad \\\"X\\\"\",\n",
        "      \"leds\": [\n        {\"ledId\": 5, \"top\": 0.525, \"left\": 0.30000000000000004, "
        "\"height\": 1e-07, \"width\": 18, \"key\": \"Esc\"}\n      ],\n",
        "      \"channels\": [],\n",
        "      \"boolProperties\": [\n        {\"id\": 4097, \"value\": true}\n      ],\n",
    };
    for (const char* fragment : expected)
        EXPECT_NE(text.find(fragment), std::string::npos) << fragment << "\nin\n" << text;
    const ProfileResult read = parseProfile(text);
    ASSERT_TRUE(read.model) << read.error;
    expectSameModel(*read.model, model);
    // The built-in profile has no float noise either.
    EXPECT_EQ(profileText(defaultDeviceModel()).find("0000000"), std::string::npos);
}

TEST(HostsimProfile, FilesAreReadWholeOrRefused) {
    const std::string path = ::testing::TempDir() + "hostsim_profile_test.json";
    {
        // The inner block closes the stream, which flushes it, before the file is loaded. Binary
        // mode keeps the line ends as profileText wrote them.
        std::ofstream out(path, std::ios::binary);
        out << profileText(defaultDeviceModel());
    }
    const ProfileResult read = loadProfileFile(path);
    // Removed before the assertions, so a failed ASSERT does not leave the file behind. The second
    // load below also depends on the path no longer existing.
    std::remove(path.c_str());
    ASSERT_TRUE(read.model) << read.error;
    EXPECT_EQ(read.model->devices.size(), 3u);

    const ProfileResult missing = loadProfileFile(path);
    EXPECT_FALSE(missing.model);
    EXPECT_NE(missing.error.find(path), std::string::npos);
}

}  // namespace
}  // namespace sdk::hostsim
