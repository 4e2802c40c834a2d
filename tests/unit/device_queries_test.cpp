// Copying the host's device and position answers into the public records.
#include <gtest/gtest.h>

#include <string>

#include "hexlume.h"
#include "support/scripted_host.h"

namespace {

using sdk::test::ScriptedHost;

// Makes the host and the handshake ready, so a test can go straight to its query. The reply is
// copied into the responder because it is used after this function returns, when the caller's
// temporary string may be gone.
std::shared_ptr<ScriptedHost> hostReplying(const std::string& reply) {
    auto host = ScriptedHost::install(16);
    HexlumePerformProtocolHandshake();
    host->setResponder([reply](const std::string&) { return reply; });
    return host;
}

TEST(DeviceQueries, DeviceInfoCopiesEveryFieldAndChannel) {
    auto host = hostReplying(
        "{\"errorCode\":0,\"result\":{\"type\":2,\"model\":\"Strip controller\","
        "\"physicalLayout\":3,\"logicalLayout\":4,\"capsMask\":5,\"ledsCount\":60,"
        "\"deviceId\":\"ctl-1\",\"channels\":[{\"totalLedsCount\":40,\"devices\":["
        "{\"type\":7,\"deviceLedCount\":16},{\"type\":8,\"deviceLedCount\":24}]},"
        "{\"totalLedsCount\":20,\"devices\":[]},{\"totalLedsCount\":1}]}}");
    // The numbers within each record of the reply differ from one another, so two fields copied
    // into each other's place would be noticed.
    const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    EXPECT_EQ(info->type, 2);
    EXPECT_STREQ(info->model, "Strip controller");
    EXPECT_EQ(info->physicalLayout, 3);
    EXPECT_EQ(info->logicalLayout, 4);
    EXPECT_EQ(info->capsMask, 5);
    EXPECT_EQ(info->ledsCount, 60);
    EXPECT_STREQ(info->deviceId, "ctl-1");
    // An ASSERT, since the lines below index the array and must not run on a shorter one; the
    // device count of the first channel is treated likewise.
    ASSERT_EQ(info->channels.channelsCount, 3);
    const HexlumeChannelInfo& first = info->channels.channels[0];
    EXPECT_EQ(first.totalLedsCount, 40);
    ASSERT_EQ(first.devicesCount, 2);
    EXPECT_EQ(first.devices[1].type, 8);
    EXPECT_EQ(first.devices[1].deviceLedCount, 24);
    EXPECT_EQ(info->channels.channels[1].devicesCount, 0);  // [] reads as null
    EXPECT_EQ(info->channels.channels[1].devices, nullptr);
    EXPECT_EQ(info->channels.channels[2].devicesCount, 0);  // absent
    EXPECT_EQ(info->channels.channels[2].devices, nullptr);
}

// result is the JSON of the result member, and channelsCount is how many channels must come out of
// it.
struct SparseCase {
    const char* result;
    int32_t channelsCount;
};

TEST(DeviceQueries, MissingOrOddMembersReadAsNothing) {
    const SparseCase cases[] = {
        {"{\"type\":1}", 0},
        {"{\"type\":1,\"channels\":[]}", 0},
        {"{\"type\":1,\"channels\":5}", 0},  // neither null nor an array
        {"{\"type\":1,\"channels\":{\"a\":1}}", 0},
        {"{\"type\":1,\"channels\":[{\"devices\":\"x\"}]}", 1},
    };
    for (const SparseCase& c : cases) {
        SCOPED_TRACE(c.result);
        auto host = hostReplying(std::string("{\"result\":") + c.result + "}");
        const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(0);
        ASSERT_NE(info, nullptr);
        // Texts that the reply leaves out come back as empty strings and not as null, so a caller
        // can read them without a check.
        ASSERT_NE(info->model, nullptr);
        EXPECT_STREQ(info->model, "");
        EXPECT_STREQ(info->deviceId, "");
        EXPECT_EQ(info->channels.channelsCount, c.channelsCount);
        // The array pointer is null exactly when the count is 0. In the last case the unusable
        // device list does not cost the channel itself: it is kept, with no devices.
        EXPECT_EQ(info->channels.channels == nullptr, c.channelsCount == 0);
        if (c.channelsCount > 0) {
            EXPECT_EQ(info->channels.channels[0].devicesCount, 0);
            EXPECT_EQ(info->channels.channels[0].devices, nullptr);
        }
    }
}

TEST(DeviceQueries, AnEmptyResultObjectIsNoDevice) {
    auto host = hostReplying("{\"result\":{}}");  // {} reads as null
    EXPECT_EQ(HexlumeGetDeviceInfo(0), nullptr);
    // An empty object ends like a device that does not exist: a null record and an invalid
    // argument, though the host sent no error code.
    EXPECT_EQ(HexlumeGetLastError(), ErrInvalidArgument);
}

TEST(DeviceQueries, ALongDeviceIdIsCutTo127Bytes) {
    const std::string longId(200, 'k');
    auto host = hostReplying("{\"result\":{\"deviceId\":\"" + longId + "\"}}");
    const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(0);
    ASSERT_NE(info, nullptr);
    // Of the 200 characters 127 are left. Building a string from the field reads up to the NUL, so
    // this shows as well that the cut text is terminated.
    EXPECT_EQ(std::string(info->deviceId), std::string(127, 'k'));
}

TEST(DeviceQueries, EveryCallHandsOutNewStorageThatStaysValid) {
    auto host = ScriptedHost::install(16);
    HexlumePerformProtocolHandshake();
    // The replies are used up in order, one for each query.
    host->queueReply("{\"result\":{\"model\":\"first\"}}");
    host->queueReply("{\"result\":{\"model\":\"second\"}}");
    const HexlumeDeviceInfo* first = HexlumeGetDeviceInfo(0);
    const HexlumeDeviceInfo* second = HexlumeGetDeviceInfo(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Read only after the second query: if both calls shared one buffer, this would say \"second\"
    // by now.
    EXPECT_STREQ(first->model, "first");
    EXPECT_STREQ(second->model, "second");
}

TEST(DeviceQueries, PositionsKeepIdsOneTo1707AndWholeMeasures) {
    // Five records go in and two come out: ids 0, 1708 and -4 are dropped, while 1 and 1707, the
    // two ends of the range, are kept in the order of the reply.
    auto host = hostReplying(
        "{\"result\":[{\"ledId\":0,\"top\":1},{\"ledId\":1,\"top\":10.9,\"left\":-2.5,"
        "\"height\":3,\"width\":4},{\"ledId\":1707,\"top\":5},{\"ledId\":1708},{\"ledId\":-4}]}");
    const HexlumeLedPositions* positions = HexlumeGetLedPositions();
    ASSERT_NE(positions, nullptr);
    ASSERT_EQ(positions->positionsCount, 2);
    EXPECT_EQ(positions->positions[0].ledId, 1);
    EXPECT_EQ(positions->positions[0].top, 10.0);
    // The fraction is cut toward zero: -2.5 gives -2.0, where rounding down would give -3.0. In
    // the same way 10.9 gives 10.0 and not 11.0.
    EXPECT_EQ(positions->positions[0].left, -2.0);
    EXPECT_EQ(positions->positions[0].height, 3.0);
    EXPECT_EQ(positions->positions[0].width, 4.0);
    EXPECT_EQ(positions->positions[1].ledId, 1707);
    EXPECT_EQ(positions->positions[1].top, 5.0);
}

TEST(DeviceQueries, PositionsThatAreAllDroppedStillGiveAnArray) {
    auto host = hostReplying("{\"result\":[{\"ledId\":0},{\"ledId\":5000}]}");
    const HexlumeLedPositions* positions = HexlumeGetLedPositions();
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(positions->positionsCount, 0);
    // Differs from the channel lists, where a count of 0 goes with a null pointer: here the array
    // is there even though both records were dropped.
    EXPECT_NE(positions->positions, nullptr);
}

}  // namespace
