// The host simulator's answers to each method, without pipes: request text
// in, reply out, state changed as the method says.
#include <gtest/gtest.h>

#include <string>

#include "hostsim/request_handler.h"

namespace sdk::hostsim {
namespace {

// Sends JSON request text through parseRequest and handleRequest, then checks the reply and what
// changed in the host. The helpers build the text, send it as a numbered client and read colours
// back, so what one client writes can be checked through another client's read. GoogleTest builds
// a new fixture for each TEST_F, so the device list, colour layers, priorities and control start
// afresh there. Within one test the state carries over from call to call, so the order of the
// calls is part of what is tested.
class HostsimHandler : public ::testing::Test {
  protected:
    // A client's first call creates its session through operator[], and later calls with the same
    // number find it again. Registrations made in one call are therefore still there in the next,
    // and two numbers act as two separate connections to one host.
    sdk::Json call(const std::string& text, int client = 1) {
        SessionInfo& session = sessions[client];
        session.client = client;
        return handleRequest(parseRequest(text), state, session);
    }
    // The params text is pasted in unquoted and unescaped, so it must already be valid JSON. That
    // lets a test send a wrong type, such as a string where a number belongs.
    static std::string request(const std::string& method, const std::string& params = "") {
        std::string text = "{\"method\":\"" + method + "\"";
        // Without params text the member is left out altogether, which is a different request from
        // one with an empty object.
        if (!params.empty())
            text += ",\"params\":" + params;
        return text + "}";
    }
    // The list is the wire form "id,r,g,b", with '#' between LEDs: "5,1,2,3#6,4,5,6" sets LEDs 5
    // and 6.
    sdk::Json setColors(const std::string& list, int client = 1) {
        return call(request("HexlumeSetLedsColors", "{\"ledsColors\":\"" + list + "\"}"), client);
    }
    // Reads as client 1 whichever client wrote, so it gives the colour the host shows after
    // weighing all clients and not one client's own layer. A refused read has no ledsColors
    // member, so compare with a full expected list.
    std::string lit(const std::string& list) {
        return call(request("HexlumeGetLedsColors", "{\"ledsColors\":\"" + list + "\"}"))
            .get("ledsColors")
            .asString();
    }

    // Tests change this directly as well, for example with setPlugged, and the next call sees the
    // change.
    HostState state{HostSettings{}, defaultDeviceModel()};
    std::map<int, SessionInfo> sessions;
};

TEST_F(HostsimHandler, HandshakeReportsTheSettingsAtTheTopLevel) {
    struct Case {
        int version;
        const char* text;
        bool breaking;
    };
    // The client sends version 16 each time while the host is set to 16, 17 or 3, so the reply has
    // to come from the settings and cannot be an echo of the request.
    for (const Case& c : {Case{16, "4.2.17", false}, Case{17, "5.0.0", true}, Case{3, "", false}}) {
        HostSettings settings;
        settings.protocolVersion = c.version;
        settings.versionText = c.text;
        settings.breakingChanges = c.breaking;
        // A host of its own for each case, because the fixture's state was built with default
        // settings.
        HostState host(settings, defaultDeviceModel());
        SessionInfo session{1};
        const sdk::Json reply = handleRequest(
            parseRequest(request("HexluemHandshakeMethod", "{\"sdkProtocolVersion\":16}")), host,
            session);
        EXPECT_EQ(reply.get("errorCode").asInt(), 0);
        EXPECT_EQ(reply.get("serverProtocolVersion").asInt(), c.version);
        EXPECT_EQ(reply.get("serverVersion").asString(), c.text);
        // Presence is checked apart from the value, since two of the three cases expect false and
        // a missing member could pass for that.
        ASSERT_TRUE(reply.hasMember("breakingChanges"));
        EXPECT_EQ(reply.get("breakingChanges").asBool(), c.breaking);
        // The handshake puts its fields beside errorCode, unlike the other methods here that wrap
        // their answer in result.
        EXPECT_FALSE(reply.hasMember("result"));
    }
}

TEST_F(HostsimHandler, DeviceCountAndInfoFollowTheDeviceList) {
    // The default model lists the keyboard at index 0, the mouse at 1 and the lighting controller
    // at 2; the other tests count on this order.
    EXPECT_EQ(call(request("HexlumeGetDeviceCount")).get("result").asInt(), 3);
    const sdk::Json keyboard = call(request("HexlumeGetDeviceInfo", "{\"deviceIndex\":0}"));
    EXPECT_EQ(keyboard.get("errorCode").asInt(), 0);
    const sdk::Json info = keyboard.get("result");
    EXPECT_EQ(info.get("type").asInt(), DeviceTypeKeyboard);
    EXPECT_EQ(info.get("model").asString(), "Lumen K104 Full-Size");
    EXPECT_EQ(info.get("deviceId").asString(), "HS-KBD-0001");
    EXPECT_EQ(info.get("physicalLayout").asInt(), 1);
    EXPECT_EQ(info.get("logicalLayout").asInt(), 2);
    EXPECT_EQ(info.get("capsMask").asInt(), 3);
    EXPECT_EQ(info.get("ledsCount").asInt(), 104);
    // A device without channels answers null here, so a client can tell it from a controller.
    EXPECT_TRUE(info.get("channels").isNull());

    const sdk::Json controller =
        call(request("HexlumeGetDeviceInfo", "{\"deviceIndex\":2}")).get("result");
    const sdk::Json channels = controller.get("channels");
    // Stops the test if the count is wrong, as the lines below index into both channels.
    ASSERT_EQ(channels.size(), 2);
    EXPECT_EQ(channels.get(0).get("totalLedsCount").asInt(), 36);
    EXPECT_EQ(channels.get(0).get("devices").size(), 3);
    EXPECT_EQ(channels.get(0).get("devices").get(2).get("deviceLedCount").asInt(), 12);
    EXPECT_EQ(channels.get(1).get("devices").get(0).get("type").asInt(), ChannelDeviceStrip);
    // The device's own count covers more than its first channel: 56 LEDs against 36.
    EXPECT_EQ(controller.get("ledsCount").asInt(), 56);

    // Unplugging the mouse moves the controller up to index 1.
    ASSERT_TRUE(state.setPlugged(1, false));
    EXPECT_EQ(call(request("HexlumeGetDeviceCount")).get("result").asInt(), 2);
    EXPECT_EQ(call(request("HexlumeGetDeviceInfo", "{\"deviceIndex\":1}"))
                  .get("result")
                  .get("deviceId")
                  .asString(),
              "HS-LCT-0001");
    // With two devices left, index 2 is now one past the end. The answer is a null result, not the
    // last device.
    EXPECT_TRUE(
        call(request("HexlumeGetDeviceInfo", "{\"deviceIndex\":2}")).get("result").isNull());
}

// Every method that takes a device index refuses one outside the list.
TEST_F(HostsimHandler, UnknownDeviceIndexIsRefusedEverywhere) {
    // With three devices, 3 is the first index past the end. The others are a negative number, a
    // string, a fraction and null; "0.5" must not be rounded to device 0, nor the string "0" read
    // as a number.
    const char* badIndexes[] = {"3", "-1", "\"0\"", "0.5", "null"};
    for (const char* index : badIndexes) {
        const std::string di = std::string("\"deviceIndex\":") + index;
        // The rest of each request is valid, with LED 1 and property ids that device 0 has, so the
        // index is the one reason for a refusal.
        const std::string requests[] = {
            request("HexlumeGetLedPositionsByDeviceIndex", "{" + di + "}"),
            request("HexlumeGetBoolPropertyValue", "{" + di + ",\"propertyId\":4097}"),
            request("HexlumeGetInt32PropertyValue", "{" + di + ",\"propertyId\":8193}"),
            request("HexlumeGetLedsColorsByDeviceIndex", "{" + di + ",\"ledsColors\":\"1,0,0,0\"}"),
            request("HexlumeSetLedsColorsFlushBuffer",
                    "{\"ledsColorsByDeviceIndex\":[{" + di + ",\"ledColors\":\"1,9,9,9\"}]}"),
        };
        for (const std::string& text : requests) {
            EXPECT_NE(call(text).get("errorCode").asInt(), 0) << text;
        }
        // Device info stands apart from the loop above: what is checked is that result is present
        // and null, and its error code is left open.
        const sdk::Json info = call(request("HexlumeGetDeviceInfo", "{" + di + "}"));
        EXPECT_TRUE(info.hasMember("result")) << index;
        EXPECT_TRUE(info.get("result").isNull()) << index;
    }
    // Owner 0 means no client has written the LED. The flush requests above tried to colour LED 1,
    // so this shows that none of them got through.
    EXPECT_EQ(state.lighting().owner(1), 0);
}

TEST_F(HostsimHandler, PositionsCarryEveryLedOfTheListedDevices) {
    const sdk::Json all = call(request("HexlumeGetLedPositions")).get("result");
    // Without an index the reply joins all plugged devices: 104 + 4 + 56 = 164 LEDs.
    EXPECT_EQ(all.size(), 104 + 4 + 56);
    const sdk::Json mouse =
        call(request("HexlumeGetLedPositionsByDeviceIndex", "{\"deviceIndex\":1}")).get("result");
    ASSERT_EQ(mouse.size(), 4);
    // A second copy of the default model supplies the expected geometry, so the test holds no
    // coordinates of its own.
    const DeviceModel model = defaultDeviceModel();
    const Led& wheel = model.devices[1].leds[0];
    const sdk::Json first = mouse.get(0);
    EXPECT_EQ(first.get("ledId").asInt(), wheel.ledId);
    EXPECT_DOUBLE_EQ(first.get("top").asDouble(), wheel.top);
    EXPECT_DOUBLE_EQ(first.get("left").asDouble(), wheel.left);
    EXPECT_DOUBLE_EQ(first.get("height").asDouble(), wheel.height);
    EXPECT_DOUBLE_EQ(first.get("width").asDouble(), wheel.width);

    // Unplugging the keyboard takes its 104 LEDs out of the joined list and leaves 60.
    ASSERT_TRUE(state.setPlugged(0, false));
    EXPECT_EQ(call(request("HexlumeGetLedPositions")).get("result").size(), 4 + 56);
}

TEST_F(HostsimHandler, LetterKeysMapInEitherCase) {
    const DeviceModel model = defaultDeviceModel();
    const Device& keyboard = model.devices[0];
    struct Case {
        const char* keyName;
        int ledId;
    };
    // Key names travel as character codes: 65 is 'A', 97 is 'a', 122 is 'z' and 81 is 'Q'. Both
    // codes of a letter must give the same LED. An expected id of 0 marks a refusal, and 65.5 must
    // not be cut down to 65.
    const Case cases[] = {
        {"65", keyboard.findKey("A")->ledId},
        {"97", keyboard.findKey("A")->ledId},
        {"122", keyboard.findKey("Z")->ledId},
        {"81", keyboard.findKey("Q")->ledId},
        {"49", 0},  // the digit 1: not a letter
        {"91", 0},  // '[' between the cases
        {"\"A\"", 0},
        {"65.5", 0},
    };
    for (const Case& c : cases) {
        const sdk::Json reply = call(
            request("HexlumeGetLedIdForKeyName", std::string("{\"keyName\":") + c.keyName + "}"));
        EXPECT_EQ(reply.get("result").asInt(), c.ledId) << c.keyName;
        // Checks both directions: an error code of zero if and only if an LED was found.
        EXPECT_EQ(reply.get("errorCode").asInt() == 0, c.ledId != 0) << c.keyName;
    }
}

TEST_F(HostsimHandler, PropertiesNeedTheirTypeBitAndAnOwner) {
    struct Case {
        const char* method;
        int device;
        int property;
        bool found;
        int value;
    };
    // The type is part of the id: the bool properties here have bit 0x1000 set and the int32 ones
    // 0x2000. A query of the wrong type fails even though the device has the property, as 0x2001
    // does on device 0. The last two rows have the right type but a device that lacks the
    // property.
    const Case cases[] = {
        {"HexlumeGetBoolPropertyValue", 0, 0x1001, true, 1},
        {"HexlumeGetBoolPropertyValue", 0, 0x1002, true, 0},
        {"HexlumeGetInt32PropertyValue", 0, 0x2001, true, 80},
        {"HexlumeGetInt32PropertyValue", 1, 0x2003, true, 16000},
        {"HexlumeGetBoolPropertyValue", 0, 0x2001, false, 0},   // int id, bool query
        {"HexlumeGetInt32PropertyValue", 0, 0x1001, false, 0},  // bool id, int query
        {"HexlumeGetInt32PropertyValue", 0, 0x2003, false, 0},  // the mouse's, not the keyboard's
        {"HexlumeGetBoolPropertyValue", 2, 0x1001, false, 0},
    };
    for (const Case& c : cases) {
        // to_string writes the id in decimal, so 0x1001 goes out as 4097.
        const sdk::Json reply =
            call(request(c.method, "{\"deviceIndex\":" + std::to_string(c.device) +
                                       ",\"propertyId\":" + std::to_string(c.property) + "}"));
        const std::string what = std::string(c.method) + " " + std::to_string(c.property);
        // A property that is not found has no result member at all, so a client cannot mistake the
        // failure for false or 0.
        ASSERT_EQ(reply.hasMember("result"), c.found) << what;
        EXPECT_EQ(reply.get("errorCode").asInt() == 0, c.found) << what;
        if (!c.found)
            continue;
        if (std::string(c.method) == "HexlumeGetBoolPropertyValue") {
            EXPECT_EQ(reply.get("result").asBool(), c.value != 0) << what;
        } else {
            EXPECT_EQ(reply.get("result").asInt(), c.value) << what;
        }
    }
}

TEST_F(HostsimHandler, ColorsSetAreReadBackInRequestOrder) {
    // LEDs 12 and 13 are on the keyboard and 201 is on the mouse: one plain write may span
    // devices.
    const sdk::Json reply = setColors("12,255,0,10#13,1,2,3#201,9,8,7");
    EXPECT_EQ(reply.get("errorCode").asInt(), 0);
    EXPECT_TRUE(reply.get("result").asBool());
    // Components sent with a read are ignored, even out of range.
    EXPECT_EQ(lit("201,0,0,0#12,-1,999,0#14,5,5,5"), "201,9,8,7#12,255,0,10#14,0,0,0");
    // The lookup limited to one device must agree with the plain one about the same LED.
    const sdk::Json byDevice = call(request("HexlumeGetLedsColorsByDeviceIndex",
                                            "{\"deviceIndex\":0,\"ledsColors\":\"13,0,0,0\"}"));
    EXPECT_EQ(byDevice.get("ledsColors").asString(), "13,1,2,3");
    EXPECT_EQ(byDevice.get("errorCode").asInt(), 0);
}

TEST_F(HostsimHandler, BadWritesAreRefusedWholeAndReadsOfUnknownLeds) {
    // The first four lists open with a valid entry for LED 12 and then break: an unknown LED, a
    // component above 255, one below 0, and a trailing '#'. The last two have the wrong separator
    // and LED id 0.
    for (const char* list : {"12,1,1,1#999,1,1,1", "12,1,1,1#13,256,0,0", "12,1,1,1#13,0,-1,0",
                             "12,1,1,1#", "12;1;1;1", "0,1,1,1"}) {
        const sdk::Json reply = setColors(list);
        EXPECT_NE(reply.get("errorCode").asInt(), 0) << list;
        ASSERT_TRUE(reply.hasMember("result")) << list;
        EXPECT_FALSE(reply.get("result").asBool()) << list;
    }
    // Nobody owns LED 12 after six refused writes, so the whole list is checked before any of it
    // is applied. Applying entries while parsing would fail here.
    EXPECT_EQ(state.lighting().owner(12), 0);
    // The list must be a string; a bare number is refused, and so is a request without params.
    EXPECT_NE(call(request("HexlumeSetLedsColors", "{\"ledsColors\":12}")).get("errorCode").asInt(),
              0);
    EXPECT_NE(call(request("HexlumeSetLedsColors")).get("errorCode").asInt(), 0);

    // One unknown LED spoils the whole read, although LED 12 alone would be answered.
    const sdk::Json unknown =
        call(request("HexlumeGetLedsColors", "{\"ledsColors\":\"12,0,0,0#1708,0,0,0\"}"));
    EXPECT_NE(unknown.get("errorCode").asInt(), 0);
    EXPECT_FALSE(unknown.hasMember("ledsColors"));
    // An LED of the mouse is not on the keyboard.
    EXPECT_FALSE(call(request("HexlumeGetLedsColorsByDeviceIndex",
                              "{\"deviceIndex\":0,\"ledsColors\":\"201,0,0,0\"}"))
                     .hasMember("ledsColors"));
}

TEST_F(HostsimHandler, FlushAppliesEachDeviceAndRefusesABadEntryWhole) {
    // The outer member is ledsColorsByDeviceIndex but each entry's list is called ledColors. The
    // difference matters: a refused case below uses ledsColors inside an entry.
    const std::string good =
        "{\"ledsColorsByDeviceIndex\":[{\"deviceIndex\":0,\"ledColors\":\"5,1,2,3#6,4,5,6\"},"
        "{\"deviceIndex\":2,\"ledColors\":\"301,7,8,9\"}]}";
    sdk::Json reply = call(request("HexlumeSetLedsColorsFlushBuffer", good));
    EXPECT_EQ(reply.get("errorCode").asInt(), 0);
    EXPECT_TRUE(reply.get("result").asBool());
    // One read covers both devices, so neither entry of the flush was dropped.
    EXPECT_EQ(lit("5,0,0,0#6,0,0,0#301,0,0,0"), "5,1,2,3#6,4,5,6#301,7,8,9");

    for (const std::string& params : {
             // Null and the empty array (which reads as null): an empty flush.
             std::string("{\"ledsColorsByDeviceIndex\":null}"),
             std::string("{\"ledsColorsByDeviceIndex\":[]}"),
         }) {
        reply = call(request("HexlumeSetLedsColorsFlushBuffer", params));
        EXPECT_EQ(reply.get("errorCode").asInt(), 0) << params;
        EXPECT_TRUE(reply.get("result").asBool()) << params;
    }
    for (const std::string& params : {
             // LED 301 is on device 2, not 0; the good first entry is not applied.
             std::string("{\"ledsColorsByDeviceIndex\":[{\"deviceIndex\":0,\"ledColors\":"
                         "\"5,99,99,99\"},{\"deviceIndex\":0,\"ledColors\":\"301,1,1,1\"}]}"),
             std::string("{\"ledsColorsByDeviceIndex\":[{\"deviceIndex\":0,\"ledsColors\":"
                         "\"5,99,99,99\"}]}"),
             std::string("{\"ledsColorsByDeviceIndex\":7}"),
             std::string("{}"),
         }) {
        reply = call(request("HexlumeSetLedsColorsFlushBuffer", params));
        EXPECT_NE(reply.get("errorCode").asInt(), 0) << params;
        EXPECT_FALSE(reply.get("result").asBool()) << params;
    }
    // LED 5 still has the colour of the first flush. The empty flushes did not clear it, and the
    // refused ones did not leave 99,99,99 behind.
    EXPECT_EQ(lit("5,0,0,0"), "5,1,2,3");
}

TEST_F(HostsimHandler, PriorityAndControlDecideWhatIsLit) {
    const std::string control = "{\"accessMode\":0}";
    setColors("5,10,0,0", 1);
    // Both clients still have the same priority here, so the order of these two writes decides.
    setColors("5,20,0,0", 2);
    EXPECT_EQ(lit("5,0,0,0"), "5,20,0,0");  // the latest write

    // Client 1 writes nothing new: raising its priority to 9 brings its earlier 10,0,0 back on
    // top. Each client's colours must therefore be kept while another's cover them.
    EXPECT_TRUE(call(request("HexlumeSetLayerPriority", "{\"layerPriority\":9}"), 1)
                    .get("result")
                    .asBool());
    EXPECT_EQ(lit("5,0,0,0"), "5,10,0,0");

    // Control outranks priority: client 2 now shows although client 1 still has 9.
    EXPECT_TRUE(call(request("InternalAquireAccessMode", control), 2).get("result").asBool());
    EXPECT_EQ(lit("5,0,0,0"), "5,20,0,0");
    // While client 2 holds control a second client is turned away, and client 1 cannot release
    // what it does not hold.
    const sdk::Json refused = call(request("InternalAquireAccessMode", control), 1);
    EXPECT_FALSE(refused.get("result").asBool());
    EXPECT_EQ(refused.get("errorCode").asInt(), kErrRefused);
    EXPECT_FALSE(call(request("HexluemReleaseControlMethod", control), 1).get("result").asBool());

    // Once the holder lets go, priority decides again and client 1's colour returns without being
    // sent again.
    const sdk::Json released = call(request("HexluemReleaseControlMethod", control), 2);
    EXPECT_TRUE(released.get("result").asBool());
    EXPECT_EQ(released.get("errorCode").asInt(), 0);
    EXPECT_EQ(lit("5,0,0,0"), "5,10,0,0");
}

TEST_F(HostsimHandler, ControlAndPriorityParametersAreChecked) {
    const char* methods[] = {"InternalAquireAccessMode", "HexluemReleaseControlMethod"};
    for (const char* method : methods) {
        // Only the number 0 is an accepted accessMode. Acquire and release must refuse the same
        // inputs with the same code: another number, a string, a missing member and missing
        // params.
        for (const char* params : {"{\"accessMode\":1}", "{\"accessMode\":\"0\"}", "{}", ""}) {
            const sdk::Json reply = call(request(method, params));
            EXPECT_EQ(reply.get("errorCode").asInt(), kErrInvalidArgument) << method << params;
            EXPECT_FALSE(reply.get("result").asBool()) << method << params;
        }
    }
    // None of the refused acquire calls may leave client 1 holding control.
    EXPECT_EQ(state.lighting().controlHolder(), 0);
    // Both ends of the range 0 to 255 are accepted; the next loop tries the values just outside,
    // 256 and -1.
    for (const char* priority : {"0", "255"}) {
        EXPECT_TRUE(call(request("HexlumeSetLayerPriority",
                                 std::string("{\"layerPriority\":") + priority + "}"))
                        .get("result")
                        .asBool())
            << priority;
    }
    for (const char* priority : {"256", "-1", "\"7\"", "1.5"}) {
        const sdk::Json reply = call(request("HexlumeSetLayerPriority",
                                             std::string("{\"layerPriority\":") + priority + "}"));
        EXPECT_EQ(reply.get("errorCode").asInt(), kErrInvalidArgument) << priority;
        EXPECT_FALSE(reply.get("result").asBool()) << priority;
    }
    // The last accepted value stays, so a refused priority neither resets nor clamps the old one.
    EXPECT_EQ(state.lighting().priority(1), 255);
}

TEST_F(HostsimHandler, RegistrationsAreKeptPerSession) {
    EXPECT_EQ(call(request("HexlumeRegisterKeypressCallback"), 1).get("errorCode").asInt(), 0);
    EXPECT_EQ(call(request("HexlumeSubscribeForEventsMethod"), 2).get("errorCode").asInt(), 0);
    // Each call sets one flag in the caller's session only: the keypress registration does not
    // subscribe the client, nor the other way round.
    EXPECT_TRUE(sessions[1].keypressRegistered);
    EXPECT_FALSE(sessions[1].subscribed);
    EXPECT_TRUE(sessions[2].subscribed);
    EXPECT_FALSE(sessions[2].keypressRegistered);
    EXPECT_EQ(call(request("HexlumeUnsubscribeFromEventsMethod"), 2).get("errorCode").asInt(), 0);
    // Either flag is enough to want notifications: client 2 has lost its only one, while client 1
    // still has the keypress registration.
    EXPECT_FALSE(sessions[2].wantsNotifications());
    EXPECT_TRUE(sessions[1].wantsNotifications());
}

TEST_F(HostsimHandler, WhatIsNoRequestIsRefused) {
    // Ranges from text that is no JSON, through JSON of the wrong shape, to well-formed requests
    // for unknown methods. Method names match exactly: an extra "s" or lower case is refused.
    for (const char* text :
         {"", "garbage", "[1,2]", "{\"method\":7}", "{\"params\":{}}",
          "{\"method\":\"HexlumeGetDeviceCounts\"}", "{\"method\":\"hexlumegetdevicecount\"}"}) {
        const sdk::Json reply = call(text);
        EXPECT_EQ(reply.get("errorCode").asInt(), kErrRefused) << text;
    }
    // The payload is the JSON text plus one terminating zero byte. {"errorCode":2} has 15
    // characters, and the zero is added apart because a plain literal would lose it when turned
    // into a std::string.
    EXPECT_EQ(replyPayload(call("garbage")), std::string("{\"errorCode\":2}", 15) + '\0');
}

TEST(HostsimParsedRequest, KeepsMethodAndParams) {
    // Request text may end in a zero byte, as here, or come without one, as in the second call.
    const ParsedRequest withParams = parseRequest(
        std::string("{\"method\":\"HexlumeGetDeviceInfo\",\"params\":{\"deviceIndex\":2}}") + '\0');
    EXPECT_EQ(withParams.method, "HexlumeGetDeviceInfo");
    EXPECT_TRUE(withParams.hasParams);
    EXPECT_EQ(withParams.params.toString(), "{\"deviceIndex\":2}");
    const ParsedRequest without = parseRequest("{\"method\":\"HexlumeGetDeviceCount\"}");
    EXPECT_FALSE(without.hasParams);
    // Params that were not sent are an invalid Json value, which hasParams tells apart from params
    // that were sent.
    EXPECT_FALSE(without.params.isValid());
}

}  // namespace
}  // namespace sdk::hostsim
