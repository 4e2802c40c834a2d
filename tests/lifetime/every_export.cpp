/*
 * Calls the exports through the function table in HexlumeApi and records each wrong answer as text
 * in a Checks object. askHost runs first and collects reference answers; callEveryExport later
 * repeats the queries, typically inside a library callback, and compares them with that reference.
 * It then writes colors, reads them back, and goes through the buffer, control and callback
 * exports. A failed check does not stop the sequence, so one run can report several failures.
 * Checks is locked because callbacks and the main thread may both use it.
 */
#include "lifetime/every_export.h"

namespace sdk::test {
namespace {

// Both functions below use the same two ids on device 0, so the later answers can be compared with
// the first ones.
constexpr int32_t kBoolProperty = 0x1001;
constexpr int32_t kInt32Property = 0x2001;

// Reads the last error when the message is built, so call it before another export can replace
// that value.
std::string withError(const HexlumeApi& api, const char* what) {
    return std::string(what) + " (last error " + std::to_string(api.getLastError()) + ")";
}

// The call returned what it should and left ErrSuccess behind.
void expectSuccess(const HexlumeApi& api, Checks& checks, bool ok, const char* what) {
    // The export sits in the caller's argument for ok, so it has already run when the last error
    // is read here. Keep it that way: an export called between the two would hide the error being
    // checked.
    const HexlumeError error = api.getLastError();
    checks.expect(ok && error == ErrSuccess, std::string(what) + ": " +
                                                 (ok ? "ok" : "wrong answer") + ", last error " +
                                                 std::to_string(error));
}

// Both values share one T, so a got and a want of different types do not compile instead of being
// converted silently.
template <typename T>
std::string differs(const char* what, T got, T want) {
    return std::string(what) + ": got " + std::to_string(got) + ", host says " +
           std::to_string(want);
}

}  // namespace

// Takes the lock only for a failure; a check that holds touches no shared state.
void Checks::expect(bool ok, const std::string& what) {
    if (!ok) {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.push_back(what);
    }
}

// Returns a copy made under the lock, so the caller can loop over it while other threads still add
// failures.
std::vector<std::string> Checks::failures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

HostAnswers askHost(const HexlumeApi& api, Checks& checks) {
    HostAnswers answers;
    answers.serverProtocolVersion = api.performProtocolHandshake().serverProtocolVersion;
    checks.expect(api.getLastError() == ErrSuccess && answers.serverProtocolVersion > 0,
                  withError(api, "handshake from main"));
    answers.deviceCount = api.getDeviceCount();
    const HexlumeLedPositions* positions = api.getLedPositions();
    // A null result becomes -1, which can match no real count and fails the greater-than-zero
    // check below.
    answers.positionsCount = positions != nullptr ? positions->positionsCount : -1;
    answers.keyLedId = api.getLedIdForKeyName('A');
    // On null the fields keep their defaults; the empty firstDeviceId then fails the combined
    // check below.
    if (const HexlumeDeviceInfo* info = api.getDeviceInfo(0)) {
        answers.firstDeviceType = info->type;
        answers.firstDeviceId = info->deviceId;
        answers.firstDeviceLedsCount = info->ledsCount;
    }
    const HexlumeLedPositions* own = api.getLedPositionsByDeviceIndex(0);
    answers.firstDevicePositionsCount = own != nullptr ? own->positionsCount : -1;
    answers.boolPropertyAnswered =
        api.getBoolPropertyValue(0, kBoolProperty, &answers.boolProperty);
    answers.int32PropertyAnswered =
        api.getInt32PropertyValue(0, kInt32Property, &answers.int32Property);
    // A reference with an unanswered query or an empty list would make later comparisons
    // meaningless, so the answers must be present and the counts positive.
    checks.expect(answers.deviceCount > 0 && answers.positionsCount > 0 && answers.keyLedId > 0 &&
                      !answers.firstDeviceId.empty() && answers.firstDevicePositionsCount > 0 &&
                      answers.boolPropertyAnswered && answers.int32PropertyAnswered,
                  withError(api, "queries from main"));
    return answers;
}

// The order matters: the synchronous color write comes before the reads that expect it, and each
// flush follows a buffer call. The reference must come from a successful askHost.
void callEveryExport(const HexlumeApi& api, const HostAnswers& expected,
                     const InnerCallbacks& inner, Checks& checks) {
    const HexlumeProtocolDetails details = api.performProtocolHandshake();
    expectSuccess(api, checks, details.serverProtocolVersion == expected.serverProtocolVersion,
                  "HexlumePerformProtocolHandshake");
    // expectSuccess has already read the last error once; this second read shows that reading it
    // does not change it.
    checks.expect(api.getLastError() == ErrSuccess, "HexlumeGetLastError after the handshake");

    const int32_t count = api.getDeviceCount();
    checks.expect(count == expected.deviceCount,
                  differs("HexlumeGetDeviceCount", count, expected.deviceCount));

    const HexlumeDeviceInfo* info = api.getDeviceInfo(0);
    // The null test comes first, so the fields are read only when there is a record.
    expectSuccess(api, checks,
                  info != nullptr && info->type == expected.firstDeviceType &&
                      info->ledsCount == expected.firstDeviceLedsCount &&
                      expected.firstDeviceId == info->deviceId,
                  "HexlumeGetDeviceInfo(0)");

    const HexlumeLedPositions* positions = api.getLedPositions();
    const int32_t positionsCount = positions != nullptr ? positions->positionsCount : -1;
    checks.expect(positionsCount == expected.positionsCount,
                  differs("HexlumeGetLedPositions", positionsCount, expected.positionsCount));

    const HexlumeLedPositions* own = api.getLedPositionsByDeviceIndex(0);
    const int32_t ownCount = own != nullptr ? own->positionsCount : -1;
    checks.expect(ownCount == expected.firstDevicePositionsCount,
                  differs("HexlumeGetLedPositionsByDeviceIndex(0)", ownCount,
                          expected.firstDevicePositionsCount));

    const int32_t keyLedId = api.getLedIdForKeyName('A');
    checks.expect(keyLedId == expected.keyLedId,
                  differs("HexlumeGetLedIdForKeyName('A')", keyLedId, expected.keyLedId));

    // Starts as the opposite of the expected value. If the host says true, flag begins false, and
    // a call that reports success without writing the result still fails.
    bool flag = !expected.boolProperty;
    expectSuccess(
        api, checks,
        api.getBoolPropertyValue(0, kBoolProperty, &flag) && flag == expected.boolProperty,
        "HexlumeGetBoolPropertyValue");
    // Starts one off for the same reason: with an expected 7 it begins at 8, so an untouched
    // output cannot pass.
    int32_t number = expected.int32Property + 1;
    expectSuccess(
        api, checks,
        api.getInt32PropertyValue(0, kInt32Property, &number) && number == expected.int32Property,
        "HexlumeGetInt32PropertyValue");

    // Three different channel values, so a reply with swapped channels does not compare equal.
    const HexlumeLedColor lit{expected.keyLedId, 12, 34, 56};
    expectSuccess(api, checks, api.setLedsColors(1, &lit), "HexlumeSetLedsColors");
    // Uses the next LED id, so this write cannot disturb the read of keyLedId below, whenever it
    // completes.
    const HexlumeLedColor queued{expected.keyLedId + 1, 1, 2, 3};
    expectSuccess(api, checks, api.setLedsColorsAsync(1, &queued, inner.done, inner.context),
                  "HexlumeSetLedsColorsAsync");
    HexlumeLedColor read{expected.keyLedId, 0, 0, 0};
    expectSuccess(
        api, checks,
        api.getLedsColors(1, &read) && read.r == lit.r && read.g == lit.g && read.b == lit.b,
        "HexlumeGetLedsColors");
    // Cleared again, or the colors left by the first read would let this one pass without writing
    // anything.
    read = HexlumeLedColor{expected.keyLedId, 0, 0, 0};
    expectSuccess(api, checks,
                  api.getLedsColorsByDeviceIndex(0, 1, &read) && read.r == lit.r &&
                      read.g == lit.g && read.b == lit.b,
                  "HexlumeGetLedsColorsByDeviceIndex");
    const HexlumeLedColor buffered{expected.keyLedId, 200, 100, 0};
    expectSuccess(api, checks, api.setLedsColorsBufferByDeviceIndex(0, 1, &buffered),
                  "HexlumeSetLedsColorsBufferByDeviceIndex");
    expectSuccess(api, checks, api.setLedsColorsFlushBuffer(), "HexlumeSetLedsColorsFlushBuffer");
    // Buffers a color again so that the asynchronous flush has one of its own to send after the
    // synchronous flush.
    expectSuccess(api, checks, api.setLedsColorsBufferByDeviceIndex(0, 1, &lit),
                  "HexlumeSetLedsColorsBufferByDeviceIndex (for the asynchronous flush)");
    // Together with the asynchronous set above, this queues the second completion on inner.done;
    // callback_probe waits for both before it goes on.
    expectSuccess(api, checks, api.setLedsColorsFlushBufferAsync(inner.done, inner.context),
                  "HexlumeSetLedsColorsFlushBufferAsync");

    // Requested and released with the same mode, so the sequence does not end holding control.
    expectSuccess(api, checks, api.requestControl(AccessModeControl), "HexlumeRequestControl");
    expectSuccess(api, checks, api.releaseControl(AccessModeControl), "HexlumeReleaseControl");
    expectSuccess(api, checks, api.setLayerPriority(100), "HexlumeSetLayerPriority");

    expectSuccess(api, checks, api.registerKeypressCallback(inner.key, inner.context),
                  "HexlumeRegisterKeypressCallback");
    expectSuccess(api, checks, api.subscribeForEvents(inner.event, inner.context),
                  "HexlumeSubscribeForEvents");
    // Ends the subscription made just above; the key-press registration has no such counterpart
    // here and stays in place.
    expectSuccess(api, checks, api.unsubscribeFromEvents(), "HexlumeUnsubscribeFromEvents");
}

}  // namespace sdk::test
