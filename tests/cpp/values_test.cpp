// What the C++ layer hands back is what the simulator holds: devices,
// positions, properties and colors as values, and colors sent every way.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "cpp/recorder.h"
#include "hexlume.hpp"
#include "hostsim/host.h"
#include "support/pipe_test_env.h"

namespace hexlume::test {
namespace {

// Each test gets its own pipes, simulator and connected client. Members are destroyed in reverse
// order, so the client goes first, then the host, and the pipes last.
class CppValues : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT returns from SetUp here, so no connection is tried against a host that
        // did not start.
        ASSERT_TRUE(host.start()) << host.lastError();
        client.emplace(Client::connect().value());
    }

    sdk::test::PipeTestEnv pipes;
    sdk::hostsim::Host host;
    // Optional because a client can only be made once the host is running, which is after the
    // fixture is constructed.
    std::optional<Client> client;
};

// Converts to the simulator's own color type, so that expected values can be compared directly
// with what litColor returns.
sdk::hostsim::Rgb rgb(Color c) {
    return sdk::hostsim::Rgb{c.r, c.g, c.b};
}

TEST_F(CppValues, DevicesPositionsAndPropertiesAreTheHostsOwn) {
    const ProtocolDetails protocol = client->protocol();
    EXPECT_EQ(protocol.sdkVersion, HEXLUME_VERSION);
    EXPECT_EQ(protocol.serverVersion, "4.2.17");
    EXPECT_EQ(protocol.serverProtocolVersion, 16);

    const std::vector<Device> devices = client->devices().value();
    const sdk::hostsim::DeviceModel model = host.model();
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(devices.size(), model.devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(devices[i].model);
        // The index is the device's place in the list, and the calls below address devices by it:
        // 0 for the keyboard, 1 for the mouse.
        EXPECT_EQ(devices[i].index, static_cast<int>(i));
        EXPECT_EQ(devices[i].id, model.devices[i].deviceId);
        EXPECT_EQ(devices[i].model, model.devices[i].model);
        EXPECT_EQ(devices[i].ledCount, static_cast<int>(model.devices[i].leds.size()));
        EXPECT_EQ(devices[i].channels.size(), model.devices[i].channels.size());
    }
    // The controller: three fans of 12 on channel 1, two strips of 10 on 2.
    const Device& hub = devices.at(2);
    // ASSERT rather than EXPECT, since the lines below index into the channels.
    ASSERT_EQ(hub.channels.size(), 2u);
    EXPECT_EQ(hub.channels[0].totalLedCount, 36);
    ASSERT_EQ(hub.channels[1].devices.size(), 2u);
    EXPECT_EQ(hub.channels[1].devices[1].ledCount, 10);
    EXPECT_EQ(hub.channels[1].devices[1].type, 2);

    const std::vector<LedPosition> keyboard = client->positions(0).value();
    ASSERT_EQ(keyboard.size(), 104u);
    const sdk::hostsim::Led& esc = model.devices[0].leds[0];
    EXPECT_EQ(keyboard[0].ledId, esc.ledId);
    EXPECT_EQ(keyboard[0].width, esc.width);
    // Without a device index the positions of all devices come in one list: 104 for the keyboard,
    // 4 for the mouse and 36 + 20 = 56 for the controller.
    EXPECT_EQ(client->positions().value().size(), 104u + 4u + 56u);
    EXPECT_EQ(client->ledForKey('a').value(), 60);
    EXPECT_TRUE(client->boolProperty(0, 0x1001).value());
    EXPECT_FALSE(client->boolProperty(0, 0x1002).value());
    EXPECT_EQ(client->int32Property(1, 0x2003).value(), 16000);
}

TEST_F(CppValues, ColorsSentEveryWayAreLitAndReadBack) {
    const std::vector<LedColor> first{{60, {255, 0, 0}}, {61, {0, 255, 0}}};
    ASSERT_TRUE(client->setColors(first).ok());
    EXPECT_EQ(host.litColor(60), rgb({255, 0, 0}));
    // The ids are asked for as 61, 60 and must come back in that order, not sorted by id.
    EXPECT_EQ(client->getColors({61, 60}).value(),
              (std::vector<LedColor>{{61, {0, 255, 0}}, {60, {255, 0, 0}}}));
    const std::array<std::int32_t, 1> mouseLed{201};
    // The write names no device, only LED 201; the read below finds the color under device 1.
    ASSERT_TRUE(client->setColors({{201, {1, 2, 3}}}).ok());
    EXPECT_EQ(client->getColors(1, mouseLed).value(), (std::vector<LedColor>{{201, {1, 2, 3}}}));

    // Two devices' frames in one flush; a later color replaces an earlier one.
    Frame keyboard = client->frame(0);
    keyboard.set(62, {9, 9, 9});
    keyboard.set(62, {10, 20, 30});
    EXPECT_EQ(keyboard.colors().size(), 1u);
    Frame mouse = client->frame(1);
    mouse.set(202, {40, 50, 60});
    // The mouse's color is only buffered here. The keyboard's flush on the next line has to carry
    // it too, which the check of LED 202 proves.
    ASSERT_TRUE(mouse.buffer().ok());
    ASSERT_TRUE(keyboard.flush().ok());
    EXPECT_EQ(host.litColor(62), rgb({10, 20, 30}));
    EXPECT_EQ(host.litColor(202), rgb({40, 50, 60}));

    Recorder<Error> answers;
    const LedColor queued[] = {{63, {7, 7, 7}}};
    ASSERT_TRUE(
        client->setColorsAsync(queued, [&](Result<void> r) { answers.add(r.error()); }).ok());
    mouse.set(203, {70, 80, 90});
    ASSERT_TRUE(mouse.flushAsync([&](Result<void> r) { answers.add(r.error()); }).ok());
    // Both answers must be in before the host's colors are read, because the async calls return
    // before their outcome is known.
    EXPECT_EQ(answers.waitFor(2), (std::vector<Error>{Error::Success, Error::Success}));
    EXPECT_EQ(host.litColor(63), rgb({7, 7, 7}));
    EXPECT_EQ(host.litColor(203), rgb({70, 80, 90}));
}

// Two Clients share the one connection: one priority, one grant of control.
TEST_F(CppValues, TwoClientsShareTheOneConnection) {
    Client second = Client::connect().value();
    ASSERT_TRUE(client->setLayerPriority(10).ok());
    ASSERT_TRUE(second.setLayerPriority(20).ok());
    // Two Client objects, yet the host sees a single client.
    EXPECT_EQ(host.clients().size(), 1u);
    // The priority belongs to the connection, so the later 20 replaces the 10 set through the
    // other Client.
    EXPECT_EQ(liveClient(host).layerPriority, 20);
    ControlLease a = client->requestControl().value();
    ControlLease b = second.requestControl().value();
    // Releasing the first lease must not give up control while the second is still held.
    EXPECT_TRUE(a.release().ok());
    EXPECT_TRUE(liveClient(host).holdsControl);
    Recorder<int> keys;
    Subscription fromFirst = client->onKey([&](KeyEvent) { keys.add(1); });
    Subscription fromSecond = second.onKey([&](KeyEvent) { keys.add(2); });
    // The host delivers the key to one connection, hence 1, and both subscriptions on it then run,
    // hence two records. Their order is not checked.
    EXPECT_EQ(host.sendKey("A", true), 1);
    EXPECT_EQ(keys.waitFor(2).size(), 2u);
}

}  // namespace
}  // namespace hexlume::test
