// Windows only: the library against a host whose pipes are message-mode
// named pipes and that reads each frame's length field with a ReadFile of
// its own, as a host written for that mode might. Such a host can read a
// frame only if the length field and the payload arrive as separate messages
// (or if it reads in byte mode); its replies may come either way.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "hexlume.h"
#include "json/json.h"
#include "support/hostile_host.h"
#include "support/message_pipe_host.h"
#include "support/pipe_test_env.h"
#include "support/watchdog.h"

namespace sdk::test {
namespace {

using namespace std::chrono_literals;
using ReadMode = MessagePipeHost::ReadMode;
using WriteStyle = MessagePipeHost::WriteStyle;

struct ModeCase {
    const char* name;
    ReadMode readMode;
    WriteStyle writeStyle;
};

void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << c.name;
}

class MessageModeHost : public ::testing::TestWithParam<ModeCase> {
  protected:
    Watchdog watchdog{60s, ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    PipeTestEnv pipes;
};

TEST_P(MessageModeHost, RequestsAreReadWholeAndRepliesArrive) {
    MessagePipeHost host(GetParam().readMode, GetParam().writeStyle);
    ASSERT_TRUE(host.start());

    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess) << "host: " << host.failure();
    EXPECT_EQ(details.serverProtocolVersion, kHostileProtocolVersion);
    EXPECT_EQ(HexlumeGetDeviceCount(), kHostileDeviceCount);
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    EXPECT_EQ(HexlumeGetLedIdForKeyName('A'), kHostileLedIdOfA);
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    // The color writes leave as a frame written in place, not as a message.
    const HexlumeLedColor colors[] = {{12, 255, 0, 10}, {13, 0, 0, 0}};
    EXPECT_TRUE(HexlumeSetLedsColors(2, colors));
    EXPECT_TRUE(HexlumeSetLedsColorsFlushBuffer());

    EXPECT_EQ(host.failure(), "");
    const std::vector<std::string> received = host.received();
    ASSERT_EQ(received.size(), 6u);
    EXPECT_EQ(received[0], ":pid:" + std::to_string(GetCurrentProcessId()));
    EXPECT_EQ(methodOf(received[1]), "HexluemHandshakeMethod");
    EXPECT_EQ(methodOf(received[2]), "HexlumeGetDeviceCount");
    EXPECT_EQ(methodOf(received[3]), "HexlumeGetLedIdForKeyName");
    EXPECT_EQ(methodOf(received[4]), "HexlumeSetLedsColors");
    EXPECT_EQ(Json::parse(received[4]).get("params").get("ledsColors").asString(),
              "12,255,0,10#13,0,0,0");
    EXPECT_EQ(methodOf(received[5]), "HexlumeSetLedsColorsFlushBuffer");
}

INSTANTIATE_TEST_SUITE_P(
    Win, MessageModeHost,
    ::testing::Values(
        ModeCase{"MessageReadsOneWriteReplies", ReadMode::Message, WriteStyle::OneWrite},
        ModeCase{"MessageReadsTwoWriteReplies", ReadMode::Message, WriteStyle::TwoWrites},
        ModeCase{"ByteReadsOneWriteReplies", ReadMode::Byte, WriteStyle::OneWrite},
        ModeCase{"ByteReadsTwoWriteReplies", ReadMode::Byte, WriteStyle::TwoWrites}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sdk::test
