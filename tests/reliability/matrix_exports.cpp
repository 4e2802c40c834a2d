/*
 * Supplies the table of export calls that the fault matrix runs, with the answers expected after a
 * garbage reply and after a refused reconnection. A row's prepare step sets up what the call
 * needs, then its run step makes the call and turns the return value and last error into an
 * Outcome. Asynchronous calls wait on a Completion that stays in a shared list, which
 * asyncCompletionProblems checks for repeated callbacks. keyPressArrives tests the notification
 * path from the host's key press to a callback.
 */
#include "reliability/matrix_exports.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "api/envelope.h"
#include "api/last_error.h"
#include "hexlume.h"

namespace sdk::test {
namespace {

// Waits longer than any bound of the matrix, so a late callback is seen late
// rather than missed.
constexpr auto kCallbackWait = std::chrono::seconds(20);

// Callers write the export call as the argument, so it has finished before the last error is read
// here. Another export call in between could replace that error.
Outcome outcome(bool success) {
    return Outcome{success, HexlumeGetLastError(), {}};
}

// One asynchronous call's completions. Kept for the whole process, so a
// second call of the same callback is still caught at the end.
struct Completion {
    std::mutex mutex;
    std::condition_variable called;
    // A count rather than a flag, so a repeated callback stays visible after the wait has ended.
    int calls = 0;
    bool result = false;
    HexlumeError error = ErrSuccess;
};

std::mutex completionsMutex;
// A deque keeps references to its elements valid when it grows at the end, so a context pointer
// already handed to an export survives later calls.
std::deque<Completion> completions;

Completion& newCompletion() {
    std::lock_guard<std::mutex> lock(completionsMutex);
    return completions.emplace_back();
}

void complete(void* context, bool result, HexlumeError error) {
    auto* completion = static_cast<Completion*>(context);
    std::lock_guard<std::mutex> lock(completion->mutex);
    ++completion->calls;
    completion->result = result;
    completion->error = error;
    completion->called.notify_all();
}

// The export's own answer when it refused the call, else the callback's.
Outcome awaitCompletion(bool accepted, Completion& completion) {
    // A refused call is not waited for; its error comes from the last error, whereas an accepted
    // call's error comes through the callback.
    if (!accepted) {
        return outcome(false);
    }
    std::unique_lock<std::mutex> lock(completion.mutex);
    // The predicate also covers a callback that ran before this wait began: calls is then already
    // 1 and the wait returns at once.
    if (!completion.called.wait_for(lock, kCallbackWait, [&] { return completion.calls > 0; })) {
        return Outcome{false, -1, "no callback"};
    }
    return Outcome{completion.result, completion.error, {}};
}

const HexlumeLedColor kColors[] = {{1, 10, 20, 30}, {2, 40, 50, 60}};

void nothing() {}

// Gives HexlumeReleaseControl something to release. The matrix runs prepare steps before it adds
// the fault, so this request is not the one hit.
void holdControl() {
    HexlumeRequestControl(AccessModeControl);
}

void ignoreKey(void*, int32_t, bool) {}
void ignoreEvent(void*, const HexlumeEvent*) {}

void startChannel() {
    HexlumeRegisterKeypressCallback(ignoreKey, nullptr);
}

// Gives the flush colors to send; the flush rows use it as their prepare step.
void bufferColors() {
    HexlumeSetLedsColorsBufferByDeviceIndex(0, 2, kColors);
}

// The note carries the protocol version, so a normal reply gives "v16", while one without members
// still succeeds but gives "v0".
Outcome handshake() {
    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    Outcome result = outcome(details.serverVersion != nullptr);
    result.note = "v" + std::to_string(details.serverProtocolVersion);
    return result;
}

// Zero devices counts as success. A reply without members reads as 0, and 0 >= 0 holds, hence
// kEmptyTrue in the table.
Outcome deviceCount() {
    return outcome(HexlumeGetDeviceCount() >= 0);
}
Outcome deviceInfo() {
    return outcome(HexlumeGetDeviceInfo(0) != nullptr);
}
Outcome ledPositions() {
    return outcome(HexlumeGetLedPositions() != nullptr);
}
Outcome deviceLedPositions() {
    return outcome(HexlumeGetLedPositionsByDeviceIndex(0) != nullptr);
}
// Here 0 means no LED, so the same empty reply gives failure with ErrSuccess, which is
// kEmptyFalse.
Outcome keyLed() {
    return outcome(HexlumeGetLedIdForKeyName('A') != 0);
}
// Only the export's return value is judged; the property value read is not compared.
Outcome boolProperty() {
    bool value = false;
    return outcome(HexlumeGetBoolPropertyValue(0, 0x1001, &value));
}
Outcome int32Property() {
    int32_t value = 0;
    return outcome(HexlumeGetInt32PropertyValue(0, 0x2001, &value));
}

Outcome setColors() {
    return outcome(HexlumeSetLedsColors(2, kColors));
}
Outcome getColors() {
    HexlumeLedColor colors[] = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    return outcome(HexlumeGetLedsColors(2, colors));
}
Outcome getDeviceColors() {
    HexlumeLedColor colors[] = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    return outcome(HexlumeGetLedsColorsByDeviceIndex(0, 2, colors));
}

// Buffering leaves the last error alone on success: start from 0.
Outcome bufferColorsOutcome() {
    setLastError(ErrSuccess);
    return outcome(HexlumeSetLedsColorsBufferByDeviceIndex(0, 2, kColors));
}
Outcome flush() {
    return outcome(HexlumeSetLedsColorsFlushBuffer());
}

Outcome requestControl() {
    return outcome(HexlumeRequestControl(AccessModeControl));
}
Outcome releaseControl() {
    return outcome(HexlumeReleaseControl(AccessModeControl));
}
Outcome layerPriority() {
    return outcome(HexlumeSetLayerPriority(100));
}

Outcome registerKeys() {
    return outcome(HexlumeRegisterKeypressCallback(ignoreKey, nullptr));
}
Outcome subscribe() {
    return outcome(HexlumeSubscribeForEvents(ignoreEvent, nullptr));
}
Outcome unsubscribe() {
    return outcome(HexlumeUnsubscribeFromEvents());
}

// A new Completion for each call keeps a late callback of an earlier call from ending this wait.
Outcome asyncColors() {
    Completion& completion = newCompletion();
    const bool accepted = HexlumeSetLedsColorsAsync(2, kColors, complete, &completion);
    return awaitCompletion(accepted, completion);
}
Outcome asyncFlush() {
    Completion& completion = newCompletion();
    const bool accepted = HexlumeSetLedsColorsFlushBufferAsync(complete, &completion);
    return awaitCompletion(accepted, completion);
}

// Replies without members read as 0, false, "" and absent: the family
// parts say what each export makes of that.
const Expect kEmptyTrue{true, ErrSuccess, {}};
const Expect kEmptyFalse{false, ErrSuccess, {}};
// For exports that report a reply without their result as an error of its own, not just as a false
// return.
const Expect kNoResult{false, ErrInvalidArgument, {}};

}  // namespace

// Order within a family matters: a slow fault runs only the first export, as the representative.
// The flush therefore precedes the buffer call, whose null method means nothing is sent and no
// fault is injected. The asynchronous rows reuse the method names of their synchronous
// counterparts, so a fault rule for that method hits the worker's request. The table is built on
// the first call and lives until the process ends, so references to it can be kept.
const std::vector<Family>& matrixFamilies() {
    static const std::vector<Family> families = {
        {"handshake",
         {{"HexlumePerformProtocolHandshake", method::kHandshake, nothing, handshake,
           Expect{true, ErrSuccess, "v0"}, ErrHostUnreachable, true}}},
        {"queries",
         {{"HexlumeGetDeviceCount", method::kGetDeviceCount, nothing, deviceCount, kEmptyTrue,
           ErrHostUnreachable},
          {"HexlumeGetDeviceInfo", method::kGetDeviceInfo, nothing, deviceInfo, kNoResult,
           ErrHostUnreachable},
          {"HexlumeGetLedPositions", method::kGetLedPositions, nothing, ledPositions, kEmptyTrue,
           ErrHostUnreachable},
          {"HexlumeGetLedPositionsByDeviceIndex", method::kGetLedPositionsByDeviceIndex, nothing,
           deviceLedPositions, kEmptyTrue, ErrHostUnreachable},
          {"HexlumeGetLedIdForKeyName", method::kGetLedIdForKeyName, nothing, keyLed, kEmptyFalse,
           ErrHostUnreachable},
          {"HexlumeGetBoolPropertyValue", method::kGetBoolPropertyValue, nothing, boolProperty,
           kEmptyFalse, ErrProtocolMismatch},
          {"HexlumeGetInt32PropertyValue", method::kGetInt32PropertyValue, nothing, int32Property,
           kEmptyFalse, ErrProtocolMismatch}}},
        {"colors",
         {{"HexlumeSetLedsColors", method::kSetLedsColors, nothing, setColors, kEmptyFalse,
           ErrHostUnreachable},
          {"HexlumeGetLedsColors", method::kGetLedsColors, nothing, getColors, kNoResult,
           ErrProtocolMismatch},
          {"HexlumeGetLedsColorsByDeviceIndex", method::kGetLedsColorsByDeviceIndex, nothing,
           getDeviceColors, kNoResult, ErrProtocolMismatch}}},
        {"buffer+flush",
         {{"HexlumeSetLedsColorsFlushBuffer", method::kSetLedsColorsFlushBuffer, bufferColors,
           flush, kEmptyFalse, ErrProtocolMismatch},
          {"HexlumeSetLedsColorsBufferByDeviceIndex", nullptr, nothing, bufferColorsOutcome,
           kEmptyTrue, ErrProtocolMismatch}}},
        {"control",
         {{"HexlumeRequestControl", method::kRequestControl, nothing, requestControl, kEmptyFalse,
           ErrHostUnreachable},
          {"HexlumeReleaseControl", method::kReleaseControl, holdControl, releaseControl,
           kEmptyFalse, ErrHostUnreachable},
          {"HexlumeSetLayerPriority", method::kSetLayerPriority, nothing, layerPriority,
           kEmptyFalse, ErrHostUnreachable}}},
        {"notifications",
         {{"HexlumeRegisterKeypressCallback", method::kRegisterKeypressCallback, nothing,
           registerKeys, kEmptyTrue, ErrHostUnreachable},
          {"HexlumeSubscribeForEvents", method::kSubscribeForEvents, nothing, subscribe, kEmptyTrue,
           ErrHostUnreachable},
          {"HexlumeUnsubscribeFromEvents", method::kUnsubscribeFromEvents, startChannel,
           unsubscribe, kEmptyTrue, ErrHostUnreachable}}},
        // The worker reports a lost connection to the callback; the export
        // itself needs none.
        {"async colors",
         {{"HexlumeSetLedsColorsAsync", method::kSetLedsColors, nothing, asyncColors, kEmptyFalse,
           ErrHostUnreachable}}},
        {"async flush",
         {{"HexlumeSetLedsColorsFlushBufferAsync", method::kSetLedsColorsFlushBuffer, bufferColors,
           asyncFlush, kEmptyFalse, ErrProtocolMismatch}}},
    };
    return families;
}

namespace {

struct KeyWait {
    std::mutex mutex;
    std::condition_variable changed;
    // Grows across calls and is not reset, so a waiter compares it with an earlier reading.
    int presses = 0;
};

// Counts each key notification, whatever the key or its pressed state.
void countKey(void* context, int32_t, bool) {
    auto* wait = static_cast<KeyWait*>(context);
    std::lock_guard<std::mutex> lock(wait->mutex);
    ++wait->presses;
    wait->changed.notify_all();
}

}  // namespace

bool keyPressArrives(hostsim::Host& host) {
    // Registered for the rest of the process: the dispatcher may still hold
    // the context when this returns.
    static KeyWait wait;
    // Read before the key is sent, so a press that arrives ahead of the wait still counts: with
    // before at 3, presses is already 4 and the wait ends at once.
    int before = 0;
    {
        std::lock_guard<std::mutex> lock(wait.mutex);
        before = wait.presses;
    }
    if (!HexlumeRegisterKeypressCallback(countKey, &wait) || host.sendKey("A", true) < 1) {
        return false;
    }
    std::unique_lock<std::mutex> lock(wait.mutex);
    return wait.changed.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return wait.presses > before; });
}

// Returns an empty string when no callback ran twice. Numbers follow the order of the calls from
// 0, so a third call completed twice reads " call 2 completed 2 times;". A call that never
// completed is not listed here; awaitCompletion reports it as "no callback".
std::string asyncCompletionProblems() {
    std::lock_guard<std::mutex> lock(completionsMutex);
    std::string problems;
    int index = 0;
    for (Completion& completion : completions) {
        // The callback may still run on another thread, so calls is read under the completion's
        // own lock. complete takes only that lock, so holding the list's lock as well cannot
        // deadlock with it.
        std::lock_guard<std::mutex> guard(completion.mutex);
        if (completion.calls > 1) {
            problems += " call " + std::to_string(index) + " completed " +
                        std::to_string(completion.calls) + " times;";
        }
        ++index;
    }
    return problems;
}

}  // namespace sdk::test
