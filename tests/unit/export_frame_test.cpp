// The export frame: what every export does before the host is reached.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "hexlume.h"
#include "support/scripted_host.h"

namespace {

using sdk::test::ScriptedHost;

// The callbacks have empty bodies because the cases judge only the return value and the last
// error. They still have to be real functions: on a version 3 host, registering keyCallback fails
// with ErrProtocolMismatch, while registering null fails earlier with ErrInvalidArgument.
void keyCallback(void*, int32_t, bool) {}
void eventCallback(void*, const HexlumeEvent*) {}
void asyncCallback(void*, bool, HexlumeError) {}

// One row pairs a call with the error it must leave. The function makes the call and compares the
// result with that export's own failure value, which is -1, null, 0 or false, so the loop needs to
// know nothing about return types.
struct ExportCase {
    const char* name;
    std::function<bool()> failsAsExpected;  // true when the failure result came back
    int32_t expectedError;
};

// Shared by the setting and the getting cases. It holds two records, matching the count of 2 they
// pass, so the count itself is never the reason for a failure.
HexlumeLedColor kColors[2] = {{1, 255, 0, 0}, {2, 0, 255, 0}};

// Rows with a suffix such as (-1), ('1') or (256) pass arguments that are refused after a
// handshake, yet expect ErrNoHandshake, which shows that the handshake is checked before those
// arguments. The two property getters are the exception: a null value pointer gives
// ErrInvalidArgument even with no handshake.
std::vector<ExportCase> beforeHandshakeCases() {
    // Static because the lambdas run after this function has returned, when ordinary locals would
    // be gone. The starting values true and 7 differ from the false and 0 that a cleared output
    // would hold, so a getter that writes on failure makes its row fail.
    static bool boolValue = true;
    static int32_t intValue = 7;
    return {
        {"GetDeviceCount", [] { return HexlumeGetDeviceCount() == -1; }, ErrNoHandshake},
        {"GetDeviceInfo", [] { return HexlumeGetDeviceInfo(0) == nullptr; }, ErrNoHandshake},
        {"GetDeviceInfo(-1)", [] { return HexlumeGetDeviceInfo(-1) == nullptr; }, ErrNoHandshake},
        {"GetLedPositions", [] { return HexlumeGetLedPositions() == nullptr; }, ErrNoHandshake},
        {"GetLedPositionsByDeviceIndex",
         [] { return HexlumeGetLedPositionsByDeviceIndex(0) == nullptr; }, ErrNoHandshake},
        {"GetLedIdForKeyName", [] { return HexlumeGetLedIdForKeyName('A') == 0; }, ErrNoHandshake},
        {"GetLedIdForKeyName('1')", [] { return HexlumeGetLedIdForKeyName('1') == 0; },
         ErrNoHandshake},
        {"GetBoolPropertyValue",
         [] { return !HexlumeGetBoolPropertyValue(0, 0x1000, &boolValue) && boolValue; },
         ErrNoHandshake},
        {"GetBoolPropertyValue(null)",
         [] { return !HexlumeGetBoolPropertyValue(0, 0x1000, nullptr); }, ErrInvalidArgument},
        {"GetInt32PropertyValue",
         [] { return !HexlumeGetInt32PropertyValue(0, 0x2000, &intValue) && intValue == 7; },
         ErrNoHandshake},
        {"GetInt32PropertyValue(null)",
         [] { return !HexlumeGetInt32PropertyValue(0, 0x2000, nullptr); }, ErrInvalidArgument},
        {"SetLedsColors", [] { return !HexlumeSetLedsColors(2, kColors); }, ErrNoHandshake},
        {"SetLedsColors(0)", [] { return !HexlumeSetLedsColors(0, nullptr); }, ErrNoHandshake},
        {"SetLedsColorsAsync",
         [] { return !HexlumeSetLedsColorsAsync(2, kColors, asyncCallback, nullptr); },
         ErrNoHandshake},
        {"GetLedsColors", [] { return !HexlumeGetLedsColors(2, kColors); }, ErrNoHandshake},
        {"GetLedsColorsByDeviceIndex",
         [] { return !HexlumeGetLedsColorsByDeviceIndex(0, 2, kColors); }, ErrNoHandshake},
        {"SetLedsColorsBufferByDeviceIndex",
         [] { return !HexlumeSetLedsColorsBufferByDeviceIndex(0, 2, kColors); }, ErrNoHandshake},
        {"SetLedsColorsFlushBuffer", [] { return !HexlumeSetLedsColorsFlushBuffer(); },
         ErrNoHandshake},
        {"SetLedsColorsFlushBufferAsync",
         [] { return !HexlumeSetLedsColorsFlushBufferAsync(asyncCallback, nullptr); },
         ErrNoHandshake},
        {"RequestControl", [] { return !HexlumeRequestControl(AccessModeControl); },
         ErrNoHandshake},
        {"RequestControl(1)",
         [] { return !HexlumeRequestControl(static_cast<HexlumeAccessMode>(1)); }, ErrNoHandshake},
        {"ReleaseControl", [] { return !HexlumeReleaseControl(AccessModeControl); },
         ErrNoHandshake},
        {"SetLayerPriority", [] { return !HexlumeSetLayerPriority(1); }, ErrNoHandshake},
        {"SetLayerPriority(256)", [] { return !HexlumeSetLayerPriority(256); }, ErrNoHandshake},
        {"RegisterKeypressCallback",
         [] { return !HexlumeRegisterKeypressCallback(keyCallback, nullptr); }, ErrNoHandshake},
        {"RegisterKeypressCallback(null)",
         [] { return !HexlumeRegisterKeypressCallback(nullptr, nullptr); }, ErrNoHandshake},
        {"SubscribeForEvents", [] { return !HexlumeSubscribeForEvents(eventCallback, nullptr); },
         ErrNoHandshake},
        {"UnsubscribeFromEvents", [] { return !HexlumeUnsubscribeFromEvents(); }, ErrNoHandshake},
    };
}

// The rows run one after another without a handshake in between. The expected error switches from
// ErrNoHandshake to ErrInvalidArgument and back around the null property rows, so a failing export
// has to store its own error and cannot lean on the one before.
TEST(ExportFrame, EveryExportFailsBeforeTheHandshakeWithoutSendingAnything) {
    // Installed although nothing should reach it, because its counters are the evidence at the end
    // of the test.
    auto host = ScriptedHost::install();
    for (const ExportCase& c : beforeHandshakeCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.failsAsExpected());
        EXPECT_EQ(HexlumeGetLastError(), c.expectedError);
    }
    // Checked apart from the requests: an export that opened a connection and then gave up would
    // leave the request list empty but still be caught here.
    EXPECT_EQ(host->connectionsMade(), 0);
    EXPECT_TRUE(host->requests().empty());
}

// The two threads provoke different errors, ErrNoHandshake here and ErrInvalidArgument there, so a
// shared variable would show up whichever thread wrote last.
TEST(ExportFrame, LastErrorIsPerThread) {
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);  // never called on this thread
    HexlumeGetDeviceCount();
    ASSERT_EQ(HexlumeGetLastError(), ErrNoHandshake);

    int32_t otherBefore = -1;
    int32_t otherAfter = -1;
    std::thread other([&] {
        // Read before this thread calls any other export. The main thread already holds
        // ErrNoHandshake, so a value shared by the process would appear here instead of
        // ErrSuccess.
        otherBefore = HexlumeGetLastError();
        bool unused = false;
        // The null value pointer is refused before the handshake is looked at, which gives this
        // thread an error of its own without needing a connection.
        HexlumeGetBoolPropertyValue(0, 0x1000, nullptr);
        (void)unused;
        otherAfter = HexlumeGetLastError();
    });
    // The join must come before the checks: it orders the other thread's writes to the two
    // captured variables before the reads below.
    other.join();
    EXPECT_EQ(otherBefore, ErrSuccess);
    EXPECT_EQ(otherAfter, ErrInvalidArgument);
    EXPECT_EQ(HexlumeGetLastError(), ErrNoHandshake);  // untouched by the other thread
}

// A failed handshake still returns a filled struct. The SDK's own version and protocol number are
// there, and what the host would have supplied stays at null, 0 and false, so a caller can tell
// the cases apart by a null serverVersion.
TEST(ExportFrame, HandshakeWithoutHostLeavesHostFieldsEmpty) {
    auto host = ScriptedHost::install();
    host->setReachable(false);
    // The second round shows that a failed attempt leaves nothing behind that changes the next
    // one: it tries again and reports ErrHostUnreachable again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
        EXPECT_STREQ(details.sdkVersion, "3.0.464");
        EXPECT_EQ(details.serverVersion, nullptr);
        EXPECT_EQ(details.sdkProtocolVersion, 16);
        EXPECT_EQ(details.serverProtocolVersion, 0);
        EXPECT_FALSE(details.breakingChanges);
        EXPECT_EQ(HexlumeGetLastError(), ErrHostUnreachable);
    }
    // Still no handshake: the checks report that, not the missing host.
    EXPECT_EQ(HexlumeGetDeviceCount(), -1);
    EXPECT_EQ(HexlumeGetLastError(), ErrNoHandshake);
}

// Connects to a scripted host of `version`.
std::shared_ptr<ScriptedHost> connectedHost(int version) {
    // The version is given to the host before the handshake, since that is when the SDK learns it.
    // A test that needs another version has to come through here again.
    auto host = ScriptedHost::install(version);
    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns one. A failed setup is therefore reported, but the calling test
    // carries on.
    EXPECT_EQ(details.serverProtocolVersion, version);
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    // The handshake is itself a recorded request. Dropping it here means that whatever the host
    // has recorded later comes from the test's own calls.
    host->clearRequests();
    return host;
}

// Many rows break two rules at once, and the error then tells which check ran first. The version
// places the host below or above the export's minimum, and brokenConnection adds a dead connection
// after a good handshake.
struct GuardCase {
    const char* name;
    int version;
    bool brokenConnection;
    std::function<bool()> call;  // true when the failure result came back
    int32_t expectedError;
};

// The order differs between exports and callers can see it, so it must not be unified. For
// SetLayerPriority(256), version 3 gives ErrProtocolMismatch, version 4 gives ErrInvalidArgument
// and a broken version 4 connection gives ErrHostUnreachable, so the range comes last.
// RequestControl(1) looks at the mode before the connection, while ReleaseControl(1) looks at the
// connection, then the mode, then the version.
TEST(ExportFrame, EachExportKeepsItsOwnCheckOrder) {
    // Static storage lets the lambdas below use these two without capturing them.
    static bool boolValue = false;
    static int32_t intValue = 0;
    const GuardCase cases[] = {
        {"priority 256 on v3: version first", 3, false,
         [] { return !HexlumeSetLayerPriority(256); }, ErrProtocolMismatch},
        {"priority 256 on v4: range", 4, false, [] { return !HexlumeSetLayerPriority(256); },
         ErrInvalidArgument},
        {"priority -1 on v4: range", 4, false, [] { return !HexlumeSetLayerPriority(-1); },
         ErrInvalidArgument},
        {"priority 256 when broken: connection first", 4, true,
         [] { return !HexlumeSetLayerPriority(256); }, ErrHostUnreachable},
        {"release(1) when broken: connection first", 16, true,
         [] { return !HexlumeReleaseControl(static_cast<HexlumeAccessMode>(1)); },
         ErrHostUnreachable},
        {"request(1) when broken: mode first", 16, true,
         [] { return !HexlumeRequestControl(static_cast<HexlumeAccessMode>(1)); },
         ErrInvalidArgument},
        {"release(1) on v1: mode before version", 1, false,
         [] { return !HexlumeReleaseControl(static_cast<HexlumeAccessMode>(1)); },
         ErrInvalidArgument},
        {"release(0) on v1: version", 1, false,
         [] { return !HexlumeReleaseControl(AccessModeControl); }, ErrProtocolMismatch},
        {"key name '1'", 16, false, [] { return HexlumeGetLedIdForKeyName('1') == 0; },
         ErrInvalidArgument},
        {"key name ' '", 16, false, [] { return HexlumeGetLedIdForKeyName(' ') == 0; },
         ErrInvalidArgument},
        {"device info -1", 16, false, [] { return HexlumeGetDeviceInfo(-1) == nullptr; },
         ErrInvalidArgument},
        {"device info -1 when broken: argument first", 16, true,
         [] { return HexlumeGetDeviceInfo(-1) == nullptr; }, ErrInvalidArgument},
        // The exports whose last check is the connection leave it to the
        // exchange: still nothing is sent over a broken connection.
        {"device info 0 when broken", 16, true, [] { return HexlumeGetDeviceInfo(0) == nullptr; },
         ErrHostUnreachable},
        {"device count when broken", 16, true, [] { return HexlumeGetDeviceCount() == -1; },
         ErrHostUnreachable},
        {"positions when broken", 16, true, [] { return HexlumeGetLedPositions() == nullptr; },
         ErrHostUnreachable},
        {"set colors when broken", 16, true, [] { return !HexlumeSetLedsColors(2, kColors); },
         ErrHostUnreachable},
        {"set no colors when broken: argument first", 16, true,
         [] { return !HexlumeSetLedsColors(0, kColors); }, ErrInvalidArgument},
        {"positions by device -1 on v2: argument before version", 2, false,
         [] { return HexlumeGetLedPositionsByDeviceIndex(-1) == nullptr; }, ErrInvalidArgument},
        {"positions by device on v2 when broken: connection before version", 2, true,
         [] { return HexlumeGetLedPositionsByDeviceIndex(0) == nullptr; }, ErrHostUnreachable},
        {"bool property on v5", 5, false,
         [] { return !HexlumeGetBoolPropertyValue(0, 0x1000, &boolValue); }, ErrProtocolMismatch},
        {"int property on v5", 5, false,
         [] { return !HexlumeGetInt32PropertyValue(0, 0x2000, &intValue); }, ErrProtocolMismatch},
        {"bool property with the int bit", 6, false,
         [] { return !HexlumeGetBoolPropertyValue(0, 0x2000, &boolValue); }, ErrInvalidArgument},
        {"bool property with the int bit when broken: argument first", 6, true,
         [] { return !HexlumeGetBoolPropertyValue(0, 0x2000, &boolValue); }, ErrInvalidArgument},
        {"null value beats the version", 5, false,
         [] { return !HexlumeGetInt32PropertyValue(0, 0x2000, nullptr); }, ErrInvalidArgument},
        {"register on v3", 3, false,
         [] { return !HexlumeRegisterKeypressCallback(keyCallback, nullptr); },
         ErrProtocolMismatch},
        {"register null on v3: argument first", 3, false,
         [] { return !HexlumeRegisterKeypressCallback(nullptr, nullptr); }, ErrInvalidArgument},
        {"subscribe on v10", 10, false,
         [] { return !HexlumeSubscribeForEvents(eventCallback, nullptr); }, ErrProtocolMismatch},
        {"unsubscribe on v10", 10, false, [] { return !HexlumeUnsubscribeFromEvents(); },
         ErrProtocolMismatch},
        {"get colors on v3", 3, false, [] { return !HexlumeGetLedsColors(2, kColors); },
         ErrProtocolMismatch},
        {"buffer on v4: version though nothing would be sent", 4, false,
         [] { return !HexlumeSetLedsColorsBufferByDeviceIndex(0, 2, kColors); },
         ErrProtocolMismatch},
        {"buffer on device -1", 5, false,
         [] { return !HexlumeSetLedsColorsBufferByDeviceIndex(-1, 2, kColors); },
         ErrInvalidArgument},
        {"flush async on v4", 4, false,
         [] { return !HexlumeSetLedsColorsFlushBufferAsync(nullptr, nullptr); },
         ErrProtocolMismatch},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new host and a new handshake, because the negotiated version and the
        // broken state of one row must not leak into the next.
        auto host = connectedHost(c.version);
        // Broken only after the handshake. A handshake replaces a dead connection, so breaking it
        // earlier would leave the row with a live one.
        if (c.brokenConnection) {
            host->breakConnection();
        }
        EXPECT_TRUE(c.call());
        EXPECT_EQ(HexlumeGetLastError(), c.expectedError);
        // A check that runs only after sending could still return the right error, so the record
        // is examined as well. This holds for the broken connection rows too.
        EXPECT_TRUE(host->callRequests().empty()) << "a failed check sent a request";
    }
}

// The async exports report only that the work was accepted, so a dead connection does not make
// them return false. A null callback is accepted as well. The handshake and version checks still
// apply to them, as the other tests in this group show.
TEST(ExportFrame, AsyncExportsSucceedWithoutALiveConnection) {
    auto host = connectedHost(16);
    host->breakConnection();
    EXPECT_TRUE(HexlumeSetLedsColorsAsync(2, kColors, nullptr, nullptr));
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
    EXPECT_TRUE(HexlumeSetLedsColorsFlushBufferAsync(nullptr, nullptr));
    EXPECT_EQ(HexlumeGetLastError(), ErrSuccess);
}

// Buffering returns true without resetting the last error. Code that reads HexlumeGetLastError
// after a successful buffer call sees the leftover of an earlier failure, so the return value has
// to be tested first.
TEST(ExportFrame, SuccessfulBufferingLeavesTheEarlierError) {
    auto host = connectedHost(16);
    EXPECT_EQ(HexlumeGetDeviceInfo(-1), nullptr);
    // Fatal, because the last check proves something only if a known error was in place before the
    // buffer call.
    ASSERT_EQ(HexlumeGetLastError(), ErrInvalidArgument);
    EXPECT_TRUE(HexlumeSetLedsColorsBufferByDeviceIndex(0, 2, kColors));
    EXPECT_EQ(HexlumeGetLastError(), ErrInvalidArgument);
}

// A failed second handshake forgets the negotiated version but not that a handshake once took
// place. That is why neither call below reports ErrNoHandshake.
TEST(ExportFrame, FailedRehandshakeKeepsTheHandshakeFlagButClosesEveryGate) {
    auto host = connectedHost(16);
    // Both steps are needed: a handshake reuses a live connection, so the old one has to be dead
    // and a new one impossible.
    host->breakConnection();
    host->setReachable(false);
    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    EXPECT_EQ(details.serverVersion, nullptr);
    EXPECT_EQ(HexlumeGetLastError(), ErrHostUnreachable);
    // H passes, every version gate fails with 4, every connection test with 1.
    EXPECT_FALSE(HexlumeSetLedsColorsFlushBufferAsync(nullptr, nullptr));
    // The async flush does not test the connection, so the closed version gate is what it reports.
    // GetDeviceCount, in contrast, reports the connection.
    EXPECT_EQ(HexlumeGetLastError(), ErrProtocolMismatch);
    EXPECT_EQ(HexlumeGetDeviceCount(), -1);
    EXPECT_EQ(HexlumeGetLastError(), ErrHostUnreachable);
}

}  // namespace
