// What each export sends, byte for byte, and how it reads the reply.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hexlume.h"
#include "support/request_text.h"
#include "support/scripted_host.h"

namespace {

using sdk::test::isRequest;
using sdk::test::Member;
using sdk::test::ScriptedHost;

// Registration only needs functions to point at, so the callbacks do nothing.
void keyCallback(void*, int32_t, bool) {}
void eventCallback(void*, const HexlumeEvent*) {}

// The host has to be installed before the handshake, which then becomes the first request it
// records. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::shared_ptr<ScriptedHost> connectedHost(int version = 16) {
    auto host = ScriptedHost::install(version);
    HexlumePerformProtocolHandshake();
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    return host;
}

// One export call and the single request it must send.
struct RequestCase {
    const char* name;
    std::function<void()> call;
    const char* method;
    // Values are raw JSON text: 97 stands for a number, and a string value carries its own quotes.
    std::vector<Member> params;
};

TEST(RequestEnvelope, EachExportSendsItsExactRequest) {
    // These are static so that the lambdas below can use them without a capture.
    static HexlumeLedColor colors[] = {{12, 255, 0, 10}, {13, 0, 0, 0}};
    static bool boolValue;
    static int32_t intValue;
    // The two records of colors as ledId,r,g,b, joined by '#'.
    const std::string colorList = "\"12,255,0,10#13,0,0,0\"";
    // The order matters, since the unsubscribe case relies on the subscription made just before
    // it. The method text is compared as it stands and is not always the export's name:
    // HexlumeRequestControl sends InternalAquireAccessMode. Numbers go out in decimal, so property
    // 0x1001 is expected as 4097 and the key 'a' as its character code 97.
    const RequestCase cases[] = {
        {"device count", [] { HexlumeGetDeviceCount(); }, "HexlumeGetDeviceCount", {}},
        {"device info",
         [] { HexlumeGetDeviceInfo(2); },
         "HexlumeGetDeviceInfo",
         {{"deviceIndex", "2"}}},
        {"device info of a large index",
         [] { HexlumeGetDeviceInfo(1234567); },
         "HexlumeGetDeviceInfo",
         {{"deviceIndex", "1234567"}}},
        {"positions", [] { HexlumeGetLedPositions(); }, "HexlumeGetLedPositions", {}},
        {"positions by device",
         [] { HexlumeGetLedPositionsByDeviceIndex(1); },
         "HexlumeGetLedPositionsByDeviceIndex",
         {{"deviceIndex", "1"}}},
        {"key a",
         [] { HexlumeGetLedIdForKeyName('a'); },
         "HexlumeGetLedIdForKeyName",
         {{"keyName", "97"}}},
        {"key A",
         [] { HexlumeGetLedIdForKeyName('A'); },
         "HexlumeGetLedIdForKeyName",
         {{"keyName", "65"}}},
        {"bool property",
         [] { HexlumeGetBoolPropertyValue(1, 0x1001, &boolValue); },
         "HexlumeGetBoolPropertyValue",
         {{"deviceIndex", "1"}, {"propertyId", "4097"}}},
        {"int property",
         [] { HexlumeGetInt32PropertyValue(0, 0x2002, &intValue); },
         "HexlumeGetInt32PropertyValue",
         {{"deviceIndex", "0"}, {"propertyId", "8194"}}},
        {"set colors",
         [] { HexlumeSetLedsColors(2, colors); },
         "HexlumeSetLedsColors",
         {{"ledsColors", colorList}}},
        {"get colors",
         [] { HexlumeGetLedsColors(2, colors); },
         "HexlumeGetLedsColors",
         {{"ledsColors", colorList}}},
        {"get colors by device",
         [] { HexlumeGetLedsColorsByDeviceIndex(3, 2, colors); },
         "HexlumeGetLedsColorsByDeviceIndex",
         {{"deviceIndex", "3"}, {"ledsColors", colorList}}},
        {"empty flush",
         [] { HexlumeSetLedsColorsFlushBuffer(); },
         "HexlumeSetLedsColorsFlushBuffer",
         {{"ledsColorsByDeviceIndex", "null"}}},
        {"request control",
         [] { HexlumeRequestControl(AccessModeControl); },
         "InternalAquireAccessMode",
         {{"accessMode", "0"}}},
        {"release control",
         [] { HexlumeReleaseControl(AccessModeControl); },
         "HexluemReleaseControlMethod",
         {{"accessMode", "0"}}},
        {"layer priority",
         [] { HexlumeSetLayerPriority(255); },
         "HexlumeSetLayerPriority",
         {{"layerPriority", "255"}}},
        {"register",
         [] { HexlumeRegisterKeypressCallback(keyCallback, nullptr); },
         "HexlumeRegisterKeypressCallback",
         {}},
        {"subscribe",
         [] { HexlumeSubscribeForEvents(eventCallback, nullptr); },
         "HexlumeSubscribeForEventsMethod",
         {}},
        {"unsubscribe (the channel runs after the subscription above)",
         [] { HexlumeUnsubscribeFromEvents(); },
         "HexlumeUnsubscribeFromEventsMethod",
         {}},
    };
    auto host = connectedHost();
    // The handshake must be the only request so far. ASSERT also stops the test before
    // requests()[0] is read from an empty list.
    ASSERT_EQ(host->requests().size(), 1u);
    EXPECT_TRUE(
        isRequest(host->requests()[0], "HexluemHandshakeMethod", {{"sdkProtocolVersion", "16"}}))
        << host->requests()[0];
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests of the handshake and of earlier cases, so that the count below
        // belongs to this call alone.
        host->clearRequests();
        c.call();
        const auto sent = host->requests();
        // An export that sends a second request fails here, as does one that sends none.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(isRequest(sent[0], c.method, c.params)) << sent[0];
    }
}

// Device 0 gets LED 5 twice before the flush. The later color replaces the earlier one, so its
// entry holds 5,2,3,4 and no trace of 5,1,1,1, while device 2 keeps an entry of its own.
TEST(RequestEnvelope, FlushSendsOneEntryPerDeviceWithEachLedOnce) {
    auto host = connectedHost();
    const HexlumeLedColor first[] = {{5, 1, 1, 1}};
    const HexlumeLedColor second[] = {{5, 2, 3, 4}};
    const HexlumeLedColor other[] = {{7, 9, 9, 9}};
    ASSERT_TRUE(HexlumeSetLedsColorsBufferByDeviceIndex(0, 1, first));
    ASSERT_TRUE(HexlumeSetLedsColorsBufferByDeviceIndex(0, 1, second));
    ASSERT_TRUE(HexlumeSetLedsColorsBufferByDeviceIndex(2, 1, other));
    // Only what the flush itself sends is to be counted.
    host->clearRequests();
    EXPECT_TRUE(HexlumeSetLedsColorsFlushBuffer());
    ASSERT_EQ(host->requests().size(), 1u);
    const std::string entry0 = "{\"deviceIndex\":0,\"ledColors\":\"5,2,3,4\"}";
    const std::string entry2 = "{\"deviceIndex\":2,\"ledColors\":\"7,9,9,9\"}";
    const std::string entry0b = "{\"ledColors\":\"5,2,3,4\",\"deviceIndex\":0}";
    const std::string entry2b = "{\"ledColors\":\"7,9,9,9\",\"deviceIndex\":2}";
    // Neither the order of the devices nor that of the members inside an entry is fixed. Two
    // spellings of each entry in two list orders make eight accepted texts, and one match is
    // enough.
    bool matched = false;
    for (const auto& a : {entry0, entry0b}) {
        for (const auto& b : {entry2, entry2b}) {
            for (const auto& list : {"[" + a + "," + b + "]", "[" + b + "," + a + "]"}) {
                matched =
                    matched || isRequest(host->requests()[0], "HexlumeSetLedsColorsFlushBuffer",
                                         {{"ledsColorsByDeviceIndex", list}});
            }
        }
    }
    EXPECT_TRUE(matched) << host->requests()[0];

    // The buffer was emptied by the first flush.
    host->clearRequests();
    // A flush with nothing buffered still sends a request and succeeds, with null in place of the
    // list.
    EXPECT_TRUE(HexlumeSetLedsColorsFlushBuffer());
    ASSERT_EQ(host->requests().size(), 1u);
    EXPECT_TRUE(isRequest(host->requests()[0], "HexlumeSetLedsColorsFlushBuffer",
                          {{"ledsColorsByDeviceIndex", "null"}}));
}

// One scripted reply and what the export must make of it.
struct ReplyCase {
    const char* name;
    const char* reply;  // "" = no reply at all
    // Makes the call and judges both its return value and what it wrote through its pointers. The
    // last error is checked apart from it, after the call.
    std::function<bool()> callGivesExpectedResult;
    // A plain integer, because codes from the host such as 7 or -9 are passed on unchanged beside
    // the SDK's own Err values.
    int32_t expectedError;
};

TEST(RequestEnvelope, RepliesAreReadTheWayEachExportReadsThem) {
    static bool boolValue;
    static int32_t intValue;
    static HexlumeLedColor pair[2];
    static const HexlumeLedPositions* positions;
    // The two entries get different marks, 7 and 8, so a read that should write nothing is noticed
    // if it touches the red value of either.
    auto resetPair = [] {
        pair[0] = {1, 7, 7, 7};
        pair[1] = {2, 8, 8, 8};
    };
    auto pairUnchanged = [] { return pair[0].r == 7 && pair[1].r == 8; };
    // The groups differ in what the host's errorCode does. In the first it is ignored: code 3 with
    // result 4 still gives a count of 4 and ErrSuccess. In the second it becomes the last error
    // while the result is returned as usual, so code 7 with true gives true and 7. In the third a
    // non-zero code makes the export return nullptr. A received text that is not JSON has no code
    // and counts as 0, whereas no reply at all gives ErrHostUnreachable.
    const ReplyCase cases[] = {
        // zero: the host's code is not read.
        {"count with an error code", "{\"errorCode\":3,\"result\":4}",
         [] { return HexlumeGetDeviceCount() == 4; }, ErrSuccess},
        {"count from {}", "{}", [] { return HexlumeGetDeviceCount() == 0; }, ErrSuccess},
        {"count from non-JSON", "garbage", [] { return HexlumeGetDeviceCount() == 0; }, ErrSuccess},
        {"count from a bare number", "7", [] { return HexlumeGetDeviceCount() == 0; }, ErrSuccess},
        {"count without reply", "", [] { return HexlumeGetDeviceCount() == -1; },
         ErrHostUnreachable},
        {"key id with an error code", "{\"errorCode\":4,\"result\":42}",
         [] { return HexlumeGetLedIdForKeyName('q') == 42; }, ErrSuccess},
        {"request control refused", "{\"errorCode\":2,\"result\":false}",
         [] { return !HexlumeRequestControl(AccessModeControl); }, ErrSuccess},
        {"request control with a code", "{\"errorCode\":3,\"result\":true}",
         [] { return HexlumeRequestControl(AccessModeControl); }, ErrSuccess},
        // passed: the host's code becomes the last error.
        {"priority without result", "{\"errorCode\":0}", [] { return !HexlumeSetLayerPriority(1); },
         ErrSuccess},
        {"priority refused", "{\"errorCode\":7,\"result\":true}",
         [] { return HexlumeSetLayerPriority(1); }, 7},
        {"release without code", "{\"result\":true}",
         [] { return HexlumeReleaseControl(AccessModeControl); }, ErrSuccess},
        {"set colors", "{\"errorCode\":0,\"result\":true}",
         [] { return HexlumeSetLedsColors(2, pair); }, ErrSuccess},
        {"set colors refused", "{\"errorCode\":-9,\"result\":false}",
         [] { return !HexlumeSetLedsColors(2, pair); }, -9},
        {"set colors from non-JSON", "garbage", [] { return !HexlumeSetLedsColors(2, pair); },
         ErrSuccess},
        {"bool property with a code", "{\"errorCode\":3,\"result\":true}",
         [] {
             // Starts as the opposite of the reply, so a true value can only have come from the
             // host.
             boolValue = false;
             return HexlumeGetBoolPropertyValue(0, 0x1000, &boolValue) && boolValue;
         },
         3},
        {"bool property without result", "{\"errorCode\":0}",
         [] {
             // Without a result member the call returns false and leaves the caller's value alone,
             // so the true set here must survive.
             boolValue = true;
             return !HexlumeGetBoolPropertyValue(0, 0x1000, &boolValue) && boolValue;
         },
         ErrSuccess},
        {"bool property with a null result", "{\"result\":null}",
         [] {
             // A null result differs from an absent one: the call succeeds and writes false over
             // this true.
             boolValue = true;
             return HexlumeGetBoolPropertyValue(0, 0x1000, &boolValue) && !boolValue;
         },
         ErrSuccess},
        {"int property truncated", "{\"result\":2.9}",
         [] { return HexlumeGetInt32PropertyValue(0, 0x2000, &intValue) && intValue == 2; },
         ErrSuccess},
        // gated: a non-zero code fails the export.
        {"positions by device refused", "{\"errorCode\":9,\"result\":[{\"ledId\":1}]}",
         [] { return HexlumeGetLedPositionsByDeviceIndex(0) == nullptr; }, 9},
        {"positions by device from non-JSON", "garbage",
         [] {
             // Text without a readable code does not trip the gate, so the caller gets a valid
             // structure with count 0 and a null array, not nullptr.
             positions = HexlumeGetLedPositionsByDeviceIndex(0);
             return positions && positions->positionsCount == 0 && !positions->positions;
         },
         ErrSuccess},
        {"positions with an error code", "{\"errorCode\":5}",
         [] {
             // Unlike the read by device index, this export does not fail on a host code: 5 still
             // yields an empty structure and ErrSuccess.
             positions = HexlumeGetLedPositions();
             return positions && positions->positionsCount == 0 && !positions->positions;
         },
         ErrSuccess},
        {"device info with a null result", "{\"result\":null}",
         [] { return HexlumeGetDeviceInfo(0) == nullptr; }, ErrInvalidArgument},
        {"device info from a bare number", "7", [] { return HexlumeGetDeviceInfo(0) == nullptr; },
         ErrInvalidArgument},
        // color reads.
        {"read from non-JSON", "garbage",
         [=] {
             resetPair();
             return !HexlumeGetLedsColors(2, pair) && pairUnchanged();
         },
         ErrInvalidArgument},
        {"read from {}", "{}",
         [=] {
             resetPair();
             return !HexlumeGetLedsColors(2, pair) && pairUnchanged();
         },
         ErrInvalidArgument},
        {"read with one record for two", "{\"ledsColors\":\"1,2,3,4\"}",
         [=] {
             // One record for two requested LEDs fails the whole read. The first entry is not
             // filled in either, so the caller never sees a half-updated array.
             resetPair();
             return !HexlumeGetLedsColors(2, pair) && pairUnchanged();
         },
         ErrInvalidArgument},
        {"read copies by position", "{\"ledsColors\":\"2,20,21,22#1,10,11,12\"}",
         [=] {
             // Records are matched by place, not by LED id. The first record, 2,20,21,22, fills
             // pair[0] with 20,21,22 although that entry is for LED 1, and the ids in the caller's
             // array stay 1 and 2.
             resetPair();
             return HexlumeGetLedsColorsByDeviceIndex(0, 2, pair) && pair[0].ledId == 1 &&
                    pair[0].r == 20 && pair[0].b == 22 && pair[1].ledId == 2 && pair[1].g == 11;
         },
         ErrSuccess},
        {"register refused", "{\"errorCode\":6}",
         [] { return !HexlumeRegisterKeypressCallback(keyCallback, nullptr); }, 6},
        {"subscribe refused", "{\"errorCode\":6}",
         [] { return !HexlumeSubscribeForEvents(eventCallback, nullptr); }, 6},
    };
    auto host = connectedHost();
    // Gives the write cases known colors to send; the color reads further down reset the pair
    // themselves.
    resetPair();
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The text becomes a string that the responder holds by value. Whatever the call sends, it
        // gets this same text back.
        const std::string reply = c.reply;
        host->setResponder([reply](const std::string&) { return reply; });
        EXPECT_TRUE(c.callGivesExpectedResult());
        // Read directly after the call, before another export can replace the last error.
        EXPECT_EQ(HexlumeGetLastError(), c.expectedError);
        // Matters most for the refused register and subscribe cases: a refusal must not leave a
        // handler behind on the host connection.
        EXPECT_FALSE(host->handlerInstalled());
    }
}

}  // namespace
