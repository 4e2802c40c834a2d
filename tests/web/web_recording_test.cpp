// Recordings: what a host lit, written as it happens, read back frame by
// frame to the same sequence of lit states, and rendered as an animation.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "../pipe/hostsim_test_client.h"
#include "hostsim/web/animated_svg.h"
#include "hostsim/web/recorder.h"
#include "hostsim/web/replay_rig.h"

namespace sdk::hostsim::web {
namespace {

using sdk::hostsim::test::HostFixture;
using sdk::hostsim::test::request;

// Every LED's color and owner, in profile order.
struct LitLedState {
    Rgb color;
    int client = 0;
    // The owner counts as well: the same color taken over by another client is a different lit
    // state.
    bool operator==(const LitLedState& o) const { return color == o.color && client == o.client; }
    bool operator!=(const LitLedState& o) const { return !(*this == o); }
};
using Lit = std::vector<LitLedState>;

// Only the LEDs that are lit, for a readable failure.
void PrintTo(const Lit& lit, std::ostream* out) {
    *out << "{";
    // GoogleTest calls this when two lists differ. The number after # is the position in the flat
    // list counted from 0, not the LED's id: "#0=255,0,0/1" is the first LED, lit red by client 1.
    for (size_t i = 0; i < lit.size(); ++i) {
        if (lit[i].color != Rgb{} || lit[i].client != 0)
            *out << " #" << i << "=" << lit[i].color.r << "," << lit[i].color.g << ","
                 << lit[i].color.b << "/" << lit[i].client;
    }
    *out << " }";
}

// Joins the LEDs of all devices into one list in device order. An unplugged device's LEDs count as
// dark but keep their places and owners, so lists taken before and after an unplug can be compared
// position by position.
Lit flatten(const std::vector<LitDevice>& devices) {
    Lit lit;
    for (const LitDevice& device : devices) {
        for (size_t i = 0; i < device.colors.size(); ++i)
            lit.push_back({device.plugged ? device.colors[i] : Rgb{}, device.owners[i]});
    }
    return lit;
}

// Read as binary so that line ends stay as written. A file that cannot be opened gives an empty
// string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps two accounts of one run: the recorder's file and `seen`, the lit states the test captures
// itself. The test then checks that replaying the file gives the same sequence.
class RecordingRoundTrip : public HostFixture {
  protected:
    // The file is opened and both observers are set before the base setup, so nothing that happens
    // during it goes unnoticed. begin() follows once the setup is done.
    void SetUp() override {
        path = pipes.folder().empty() ? "recording.jsonl" : pipes.folder() + "/recording.jsonl";
        std::string error;
        ASSERT_TRUE(recorder.open(path, error)) << error;
        host.setNotificationObserver(
            [this](const std::string& text, int clients) { recorder.notified(text, clients); });
        // The test's own view of each lit state, taken as the recorder takes its.
        host.setStateObserver([this] {
            recorder.changed();
            // Observers run on the sessions' threads while the test reads `seen`, so each access
            // takes this lock.
            std::lock_guard<std::mutex> lock(mutex);
            const Lit now = flatten(captureLighting(host));
            // A call that changed no LED adds nothing, and the replay loop drops equal neighbours
            // in the same way, or the two lists could not match. An empty capture is left out
            // because waitForSeen() reads the first LED of the last entry.
            if (!now.empty() && (seen.empty() || seen.back() != now))
                seen.push_back(now);
        });
        HostFixture::SetUp();
        recorder.begin();
        // The starting state need not have caused an observer call, so it is added here unless it
        // is already the last entry.
        std::lock_guard<std::mutex> lock(mutex);
        const Lit now = flatten(captureLighting(host));
        if (seen.empty() || seen.back() != now)
            seen.push_back(now);
    }
    // Until the test's own observer has seen LED 1 lit `color`.
    bool waitForSeen(const Rgb& color) {
        // Up to 200 rounds of 10 ms, about two seconds. The lock is let go before each sleep so
        // that the observer can add the state being waited for.
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!seen.empty() && seen.back()[0].color == color)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void TearDown() override {
        // The host first: its sessions' threads call the observers.
        host.stop();
        // The observers hold `this`, and this class's recorder, mutex and list are destroyed
        // before the inherited host, so they must not stay set.
        host.setStateObserver({});
        host.setNotificationObserver({});
    }

    std::string path;
    Recorder recorder{host};
    std::mutex mutex;
    std::vector<Lit> seen;
};

TEST_F(RecordingRoundTrip, ReplayStepsThroughTheSameLitStates) {
    {
        auto first = connect();
        auto second = connect();
        ASSERT_TRUE(first && second);
        // Each text is "led,r,g,b", with # between LEDs. The three writes turn LED 1 red and LED 2
        // green, then LED 1 blue, then LED 201 grey.
        for (const char* colors : {"1,255,0,0#2,0,255,0", "1,0,0,255", "201,7,7,7"})
            ASSERT_TRUE(first
                            ->call(request("HexlumeSetLedsColors",
                                           std::string("{\"ledsColors\":\"") + colors + "\"}"))
                            .get("result")
                            .asBool());
        // The second client's layer wins where its priority is higher.
        ASSERT_TRUE(second->call(request("HexlumeSetLayerPriority", "{\"priority\":5}")).isValid());
        // Covers LED 1 with 1,1,1 while the first client's blue stays underneath. The blue shows
        // again once the second client has gone.
        ASSERT_TRUE(second->call(request("HexlumeSetLedsColors", "{\"ledsColors\":\"1,1,1,1\"}"))
                        .get("result")
                        .asBool());
        ASSERT_TRUE(host.unplug(1));
        ASSERT_TRUE(host.plug(1));
        EXPECT_EQ(host.sendKey("A", true), 0);
        // Leaving drops their colors, one client after the other.
        second.reset();
        // Waits until the blue is seen before the first client leaves too. If both left together,
        // the blue could be skipped and the sequence would vary from run to run.
        ASSERT_TRUE(waitForSeen(Rgb{0, 0, 255}));
        first.reset();
        ASSERT_TRUE(waitForSeen(Rgb{}));
    }
    ASSERT_TRUE(host.waitForClients(2, 1000));
    for (int i = 0; i < 100 && !host.clients().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The host stops before the recorder closes, so no observer call can come after the close. The
    // file is closed before it is loaded, so that all its lines are there to read.
    host.stop();
    ASSERT_TRUE(recorder.close());

    Recording recording;
    std::string error;
    ASSERT_TRUE(loadRecording(path, recording, error)) << error;
    EXPECT_EQ(recording.model.devices.size(), 3u);
    std::vector<Lit> replayed;
    LitReplay replay(recording);
    size_t notifications = 0;
    for (const RecordedFrame& frame : recording.frames) {
        replay.apply(frame);
        notifications += frame.notifications.size();
        const Lit now = flatten(replay.devices());
        if (replayed.empty() || replayed.back() != now)
            replayed.push_back(now);
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Guards the comparison below, which would also hold for two lists that are nearly empty.
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(replayed, seen);
    // Unplug, plug and the key press (sent to nobody, still recorded).
    EXPECT_EQ(notifications, 3u);

    const std::string text = readFile(path);
    EXPECT_NE(
        text.find("\"type\":\"lit\",\"device\":0,\"led\":1,\"color\":\"#ff0000\",\"client\":1"),
        std::string::npos);
    EXPECT_NE(text.find("\"type\":\"plugged\",\"device\":1,\"plugged\":false"), std::string::npos);
    EXPECT_NE(text.find("\"type\":\"notification\",\"clients\":0,\"text\":\"{\\\""),
              std::string::npos);
    EXPECT_NE(text.find("\\\"vendorKey\\\":4"), std::string::npos);

    // The page's replay walks the same frames.
    ReplayRig rig(recording);
    // step() returns false once the last frame is shown, so this runs to the end. The frame number
    // counts from 1 and then equals the number of frames.
    while (rig.step()) {
    }
    EXPECT_EQ(flatten(rig.capture().devices), replayed.back());
    EXPECT_EQ(rig.capture().replay.frame, recording.frames.size());

    const std::string svg = animatedSvg(recording);
    EXPECT_NE(svg.find("<animate attributeName=\"fill\" calcMode=\"discrete\""), std::string::npos);
    // LED 1's own history in order: dark, red, blue, then the second client's 1,1,1. Writes to
    // other LEDs do not appear in it. The discrete mode makes the colors jump as they did on the
    // host instead of fading.
    EXPECT_NE(svg.find("values=\"#000000;#ff0000;#0000ff;#010101"), std::string::npos) << svg;
    EXPECT_NE(svg.find("attributeName=\"opacity\""), std::string::npos);
}

TEST(RecordingParseTest, RefusesTextsThatAreNotRecordingsWithTheLine) {
    const std::string start = recordingStartLine(defaultDeviceModel());
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", "empty"},
        {"{\"t\":0,\"frame\":0,\"type\":\"lit\"}\n", "line 1: a recording starts with"},
        {start + "not json\n", "line 2: not a JSON object"},
        {start + "{\"frame\":0,\"type\":\"lit\"}\n", "line 2: a change needs its time"},
        {start + "{\"t\":0,\"frame\":0,\"type\":\"lit\",\"device\":9,\"led\":1,\"color\":"
                 "\"#000000\",\"client\":0}\n",
         "line 2: a \"lit\" line needs"},
        {start + "{\"t\":0,\"frame\":0,\"type\":\"lit\",\"device\":0,\"led\":201,\"color\":"
                 "\"#000000\",\"client\":0}\n",
         "line 2: device 0 has no LED 201"},
        {start + "{\"t\":0,\"frame\":0,\"type\":\"lit\",\"device\":0,\"led\":1,\"color\":"
                 "\"red\",\"client\":0}\n",
         "line 2: a \"lit\" line needs"},
        {start + "{\"t\":0,\"frame\":3,\"type\":\"plugged\",\"device\":0,\"plugged\":true}\n"
                 "{\"t\":0,\"frame\":2,\"type\":\"plugged\",\"device\":0,\"plugged\":true}\n",
         "line 3: frames out of order"},
        {start + "{\"t\":0,\"frame\":0,\"type\":\"boom\"}\n", "line 2: unknown type"},
        {start + start, "line 2: a second start"},
    };
    for (const Case& c : cases) {
        Recording recording;
        std::string error;
        EXPECT_FALSE(parseRecording(c.text, recording, error)) << c.error;
        // rfind() from position 0 tests for a prefix, so the rest of each message may change
        // freely.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    Recording recording;
    std::string error;
    // A start line alone is a whole recording: a host that lit nothing, with no frames.
    EXPECT_TRUE(parseRecording(start, recording, error)) << error;
    EXPECT_TRUE(recording.frames.empty());
}

TEST(ReplayRigTest, PlaysAtTheRecordedPacePausesAndRefusesTheHostsButtons) {
    const std::string start = recordingStartLine(defaultDeviceModel());
    // Builds one line that lights LED 1 of device 0. Below, frames 0 to 3 lie at 0, 1000, 1100 and
    // 1200 ms.
    auto lit = [](int frame, int ms, const char* color) {
        return "{\"t\":" + std::to_string(ms) + ",\"frame\":" + std::to_string(frame) +
               ",\"type\":\"lit\",\"device\":0,\"led\":1,\"color\":\"" + color +
               "\",\"client\":1}\n";
    };
    Recording recording;
    std::string error;
    ASSERT_TRUE(parseRecording(start + lit(0, 0, "#000000") + lit(1, 1000, "#110000") +
                                   lit(2, 1100, "#220000") + lit(3, 1200, "#330000"),
                               recording, error))
        << error;
    ReplayRig rig(recording);
    auto ledOne = [&rig] { return rig.capture().devices[0].colors[0]; };
    // A new rig already shows the first frame, so it stands at 1 of 4 before any step.
    EXPECT_EQ(rig.capture().replay.frame, 1u);
    EXPECT_EQ(rig.capture().replay.frames, 4u);

    std::string report;
    // Three outcomes are told apart: a live host's action is Unsupported, a replay action with a
    // parameter it does not take is Refused, and a good one is Done.
    EXPECT_EQ(rig.act("key", {{"device", "0"}}, report), ActionStatus::Unsupported);
    EXPECT_EQ(rig.act("unplug", {}, report), ActionStatus::Unsupported);
    EXPECT_EQ(rig.act("step", {{"frames", "2"}}, report), ActionStatus::Refused);
    EXPECT_EQ(rig.act("step", {}, report), ActionStatus::Done);
    // Shows the second frame, 0x11, which also proves that the refused step moved nothing.
    EXPECT_EQ(ledOne(), (Rgb{0x11, 0, 0}));

    EXPECT_EQ(rig.act("play", {}, report), ActionStatus::Done);
    EXPECT_TRUE(rig.capture().replay.playing);
    // Waits at most about three seconds. From the second frame only 200 ms of the recording are
    // left.
    for (int i = 0; i < 300 && rig.capture().replay.playing; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(rig.capture().replay.playing) << "stops at the end";
    EXPECT_EQ(ledOne(), (Rgb{0x33, 0, 0}));
    EXPECT_FALSE(rig.step());

    // From the start again, paused before the second frame is due.
    rig.play();
    EXPECT_EQ(rig.capture().replay.frame, 1u);
    rig.pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(rig.capture().replay.frame, 1u);
    EXPECT_EQ(ledOne(), Rgb{});
}

}  // namespace
}  // namespace sdk::hostsim::web
