// Profile files: the built-in profile survives being written and read, and
// a broken profile is refused with the place of the fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "hostsim/profile.h"

namespace sdk::hostsim {
namespace {

void expectSameLed(const Led& a, const Led& b) {
    EXPECT_EQ(a.ledId, b.ledId);
    EXPECT_DOUBLE_EQ(a.top, b.top);
    EXPECT_DOUBLE_EQ(a.left, b.left);
    EXPECT_DOUBLE_EQ(a.height, b.height);
    EXPECT_DOUBLE_EQ(a.width, b.width);
    EXPECT_EQ(a.keyName, b.keyName);
    EXPECT_EQ(a.vendorKey, b.vendorKey);
}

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
        EXPECT_EQ(x.boolProperties, y.boolProperties);
        EXPECT_EQ(x.int32Properties, y.int32Properties);
    }
}

TEST(HostsimProfile, BuiltInProfileReadsBackUnchanged) {
    const DeviceModel model = defaultDeviceModel();
    const ProfileResult read = parseProfile(profileText(model));
    ASSERT_TRUE(read.model) << read.error;
    expectSameModel(*read.model, model);
}

TEST(HostsimProfile, MinimalProfileTakesDefaults) {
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

    const ProfileResult empty = parseProfile("{\"devices\":[]}");
    ASSERT_TRUE(empty.model) << empty.error;
    EXPECT_TRUE(empty.model->devices.empty());
}

TEST(HostsimProfile, BrokenProfilesAreRefusedWithThePlace) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", "not a JSON object"},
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
        EXPECT_FALSE(read.model) << c.text;
        EXPECT_NE(read.error.find(c.expected), std::string::npos) << c.text << " -> " << read.error;
    }
}

TEST(HostsimProfile, FilesAreReadWholeOrRefused) {
    const std::string path = ::testing::TempDir() + "hostsim_profile_test.json";
    {
        std::ofstream out(path, std::ios::binary);
        out << profileText(defaultDeviceModel());
    }
    const ProfileResult read = loadProfileFile(path);
    std::remove(path.c_str());
    ASSERT_TRUE(read.model) << read.error;
    EXPECT_EQ(read.model->devices.size(), 3u);

    const ProfileResult missing = loadProfileFile(path);
    EXPECT_FALSE(missing.model);
    EXPECT_NE(missing.error.find(path), std::string::npos);
}

}  // namespace
}  // namespace sdk::hostsim
