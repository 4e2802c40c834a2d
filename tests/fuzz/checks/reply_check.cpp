/*
 * Plays one scripted host reply to a group of library exports and checks their return values,
 * output data and last error against an independent reading of the same bytes. In checkReply the
 * first input byte picks the group and the rest is the reply, where an empty rest means that the
 * host does not answer. It connects, installs a responder that gives this reply whatever the
 * request, runs the group's function and removes the responder. The check functions report to a
 * Verdict, which keeps the first difference. The last error is shared state that later export
 * calls may change, so it is checked before the next export runs.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/async_worker.h"
#include "api/envelope.h"
#include "api/led_colors.h"
#include "checks/color_reference.h"
#include "checks/fuzz_check.h"
#include "checks/fuzz_host.h"
#include "hexlume.h"
#include "support/json_reference_reader.h"

namespace sdk::fuzz {
namespace {

// The host's reply as the export receives it, and as the reference reader
// reads it (with the zero byte that the connection leaves on).
struct Reply {
    std::string text;
    // Equals text.empty(). The json field is still filled in that case, from a lone zero byte, so
    // the checks test this flag before they rely on json.
    bool none;  // no reply at all
    Json json;
};

// Collects the first difference between what an export did and what the
// reply calls for.
class Verdict {
  public:
    // The pointer is kept, not the characters, so the name must outlive the verdict. The names in
    // kFamilies are string literals and do.
    explicit Verdict(const char* family) : family_(family) {}

    // Records and carries on: it does not end the check. Callers must therefore still guard
    // against null pointers and short arrays after a failed expectation.
    void expect(bool holds, const std::string& what) {
        if (!holds && failure_.empty()) {
            failure_ = std::string(family_) + ": " + what;
        }
    }
    void expectError(int32_t expected, const char* call) {
        // Reads the last error at this moment, so it must directly follow the export named in
        // call, with no other export between them.
        const int32_t got = HexlumeGetLastError();
        expect(got == expected, std::string(call) + " left error " + std::to_string(got) +
                                    " instead of " + std::to_string(expected));
    }
    template <typename T>
    void expectEqual(T got, T expected, const std::string& what) {
        expect(got == expected,
               what + " is " + std::to_string(got) + " instead of " + std::to_string(expected));
    }
    std::string failure() const { return failure_; }

  private:
    const char* family_;
    std::string failure_;
};

int32_t errorCodeOf(const Reply& reply) {
    return reply.json.get("errorCode").asInt();
}

// Texts come out up to their first NUL.
std::string textOf(const Json& value) {
    // The exports hand out C strings, which end at the first NUL, while the reader's string may go
    // on after it. "ab", a NUL and "c" come out as "ab".
    const std::string text = value.asString();
    return text.substr(0, std::strlen(text.c_str()));
}

// Must hold before the field is compared as a C string, because that comparison reads on until it
// finds a NUL.
bool terminatedId(const char (&field)[128]) {
    return std::memchr(field, '\0', sizeof field) != nullptr;
}

std::string cutId(const Json& value) {
    const std::string text = textOf(value);
    // 127 bytes and the closing NUL fill the 128-byte field, so an id of 200 bytes is expected to
    // lose its last 73.
    return text.substr(0, std::min<std::size_t>(text.size(), 127));
}

// A value of another type counts as an empty list, so an object with three members gives 0 and the
// loops over it do not run.
int32_t arrayCount(const Json& value) {
    return value.type() == kJsonTypeArray ? value.size() : 0;
}

// A non-zero errorCode in the reply plays no part here: with any reply the call must leave
// ErrSuccess and return "result".
void checkDeviceCount(const Reply& reply, Verdict& v) {
    const int32_t count = HexlumeGetDeviceCount();
    if (reply.none) {
        v.expectEqual(count, -1, "count without a reply");
        v.expectError(ErrHostUnreachable, "HexlumeGetDeviceCount");
        return;
    }
    v.expectEqual(count, reply.json.get("result").asInt(), "count");
    v.expectError(ErrSuccess, "HexlumeGetDeviceCount");
}

void checkChannels(const HexlumeChannelsInfo& channels, const Json& result, Verdict& v) {
    const Json list = result.get("channels");
    const int32_t count = result.hasMember("channels") ? arrayCount(list) : 0;
    v.expectEqual(channels.channelsCount, count, "channelsCount");
    // The pointer must be null exactly when the count is 0, so an empty list may not come with an
    // allocated array.
    v.expect((channels.channels == nullptr) == (count == 0), "channels pointer");
    // Bounded by both counts. When they differ, the failure is already recorded, and the loop must
    // not index past the shorter list. The device loop below does the same.
    for (int32_t i = 0; i < count && i < channels.channelsCount; ++i) {
        const HexlumeChannelInfo& channel = channels.channels[i];
        const Json& expected = list.at(i);
        v.expectEqual(channel.totalLedsCount, expected.get("totalLedsCount").asInt(),
                      "totalLedsCount");
        const Json devices = expected.get("devices");
        const int32_t devicesCount = arrayCount(devices);
        v.expectEqual(channel.devicesCount, devicesCount, "devicesCount");
        v.expect((channel.devices == nullptr) == (devicesCount == 0), "devices pointer");
        for (int32_t k = 0; k < devicesCount && k < channel.devicesCount; ++k) {
            v.expectEqual(channel.devices[k].type, devices.at(k).get("type").asInt(), "type");
            v.expectEqual(channel.devices[k].deviceLedCount,
                          devices.at(k).get("deviceLedCount").asInt(), "deviceLedCount");
        }
    }
}

// Null is expected in two cases that differ in their error: no reply gives ErrHostUnreachable, and
// a reply whose "result" is null gives ErrInvalidArgument. Any other result must give a record,
// with ErrSuccess whatever the errorCode.
void checkDeviceInfo(const Reply& reply, Verdict& v) {
    const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(1);
    const Json result = reply.json.get("result");
    if (reply.none || result.isNull()) {
        v.expect(info == nullptr, "a record without a usable result");
        v.expectError(reply.none ? ErrHostUnreachable : ErrInvalidArgument, "HexlumeGetDeviceInfo");
        return;
    }
    v.expectError(ErrSuccess, "HexlumeGetDeviceInfo");
    v.expect(info != nullptr, "no record");
    // The expectation above only records the failure, so the reads below need this return.
    if (info == nullptr) {
        return;
    }
    v.expectEqual(info->type, result.get("type").asInt(), "type");
    v.expectEqual(info->physicalLayout, result.get("physicalLayout").asInt(), "physicalLayout");
    v.expectEqual(info->logicalLayout, result.get("logicalLayout").asInt(), "logicalLayout");
    v.expectEqual(info->capsMask, result.get("capsMask").asInt(), "capsMask");
    v.expectEqual(info->ledsCount, result.get("ledsCount").asInt(), "ledsCount");
    v.expect(info->model != nullptr && info->model == textOf(result.get("model")), "model");
    // The terminator test comes first, and && then keeps an unterminated field from being
    // compared.
    v.expect(terminatedId(info->deviceId) && info->deviceId == cutId(result.get("deviceId")),
             "deviceId");
    checkChannels(info->channels, result, v);
}

void checkPositions(const HexlumeLedPositions* positions, const Json& result, Verdict& v) {
    v.expect(positions != nullptr, "no positions record");
    if (positions == nullptr) {
        return;
    }
    // Two counts matter: all elements of the array, and those whose ledId lies from 1 to
    // kMaxLedId. Elements outside that range are expected to be dropped, and the kept ones to stay
    // in order.
    const int32_t elements = arrayCount(result);
    std::vector<HexlumeLedPosition> kept;
    for (int32_t i = 0; i < elements; ++i) {
        const Json& e = result.at(i);
        // Every int32_t fits a double exactly, so the == comparisons further down need no
        // tolerance.
        const HexlumeLedPosition p{e.get("ledId").asInt(), double(e.get("top").asInt()),
                                   double(e.get("left").asInt()), double(e.get("height").asInt()),
                                   double(e.get("width").asInt())};
        if (p.ledId >= 1 && p.ledId <= static_cast<int32_t>(kMaxLedId)) {
            kept.push_back(p);
        }
    }
    v.expectEqual(positions->positionsCount, static_cast<int32_t>(kept.size()), "positionsCount");
    // The pointer follows the unfiltered count. A single element with ledId 0 calls for
    // positionsCount 0 and yet a non-null pointer; only an empty list or a non-array calls for
    // null.
    v.expect((positions->positions == nullptr) == (elements == 0), "positions pointer");
    for (std::size_t i = 0; i < kept.size() && i < std::size_t(positions->positionsCount); ++i) {
        const HexlumeLedPosition& p = positions->positions[i];
        v.expect(p.ledId == kept[i].ledId && p.top == kept[i].top && p.left == kept[i].left &&
                     p.height == kept[i].height && p.width == kept[i].width,
                 "position " + std::to_string(i));
    }
}

void checkLedPositions(const Reply& reply, Verdict& v) {
    // The two exports treat errorCode differently. This one ignores it and still gives positions,
    // while the one by device index must return null and leave that code as the last error.
    const HexlumeLedPositions* all = HexlumeGetLedPositions();
    if (reply.none) {
        v.expect(all == nullptr, "positions without a reply");
        v.expectError(ErrHostUnreachable, "HexlumeGetLedPositions");
    } else {
        v.expectError(ErrSuccess, "HexlumeGetLedPositions");
        // Checked before the second export is called, so nothing here depends on the first record
        // outliving that call.
        checkPositions(all, reply.json.get("result"), v);
    }
    const HexlumeLedPositions* one = HexlumeGetLedPositionsByDeviceIndex(0);
    const int32_t code = errorCodeOf(reply);
    if (reply.none || code != 0) {
        v.expect(one == nullptr, "device positions despite the error");
        v.expectError(reply.none ? ErrHostUnreachable : code,
                      "HexlumeGetLedPositionsByDeviceIndex");
        return;
    }
    v.expectError(ErrSuccess, "HexlumeGetLedPositionsByDeviceIndex");
    checkPositions(one, reply.json.get("result"), v);
}

void checkKeyName(const Reply& reply, Verdict& v) {
    const int32_t led = HexlumeGetLedIdForKeyName('A');
    // Without a reply the LED id is 0, unlike the device count, which is -1.
    v.expectEqual(led, reply.none ? 0 : reply.json.get("result").asInt(), "LED id");
    v.expectError(reply.none ? ErrHostUnreachable : ErrSuccess, "HexlumeGetLedIdForKeyName");
}

void checkProperties(const Reply& reply, Verdict& v) {
    // The return value follows the presence of "result", and the last error follows errorCode,
    // independently of each other. A reply with "result" and errorCode 5 must return true and
    // still leave 5; one with errorCode 5 alone must return false and leave the variable as it
    // was.
    const bool present = !reply.none && reply.json.hasMember("result");
    const int32_t error = reply.none ? ErrHostUnreachable : errorCodeOf(reply);
    bool flag = true;
    const bool gotFlag = HexlumeGetBoolPropertyValue(0, 0x1001, &flag);
    v.expect(gotFlag == present, "bool property answer");
    v.expect(flag == (present ? reply.json.get("result").asBool() : true), "bool value");
    v.expectError(error, "HexlumeGetBoolPropertyValue");
    // A start value that must still be there when the reply has no "result", which shows that a
    // failed call does not write to its output.
    int32_t number = 0x5A5A5A5A;
    const bool gotNumber = HexlumeGetInt32PropertyValue(0, 0x2001, &number);
    v.expect(gotNumber == present, "int32 property answer");
    v.expectEqual(number, present ? reply.json.get("result").asInt() : 0x5A5A5A5A, "int32 value");
    v.expectError(error, "HexlumeGetInt32PropertyValue");
}

// Writes and flushes pass the host's code and "result" on.
void expectPassed(bool result, const Reply& reply, Verdict& v, const char* call) {
    v.expect(result == (!reply.none && reply.json.get("result").asBool()),
             std::string(call) + " result");
    v.expectError(reply.none ? ErrHostUnreachable : errorCodeOf(reply), call);
}

void checkColorWrites(const Reply& reply, Verdict& v) {
    const HexlumeLedColor colors[] = {{1, 1, 2, 3}, {2, 4, 5, 6}};
    expectPassed(HexlumeSetLedsColors(2, colors), reply, v, "HexlumeSetLedsColors");

    HexlumeGetDeviceInfo(-1);  // leaves 5, which buffering must not touch
    v.expect(HexlumeSetLedsColorsBufferByDeviceIndex(0, 2, colors), "buffering refused");
    // Still the code left by the HexlumeGetDeviceInfo call above. Buffering succeeds without
    // resetting the last error, so this check has to stay between those two calls and the flush.
    v.expectError(ErrInvalidArgument, "HexlumeSetLedsColorsBufferByDeviceIndex");
    expectPassed(HexlumeSetLedsColorsFlushBuffer(), reply, v, "HexlumeSetLedsColorsFlushBuffer");
}

// The read is all or nothing. Three records are asked for, so a list that decodes to two or four
// colors must fail with ErrInvalidArgument and leave the array untouched. The errorCode of the
// reply is not consulted.
void checkColorRead(bool byDevice, const Reply& reply, Verdict& v) {
    // The ids are out of order, so colors placed by id and not by position would show up as a
    // difference.
    const HexlumeLedColor before[] = {{3, 11, 12, 13}, {1, 21, 22, 23}, {2, 31, 32, 33}};
    HexlumeLedColor colors[3];
    std::memcpy(colors, before, sizeof colors);
    const char* call = byDevice ? "HexlumeGetLedsColorsByDeviceIndex" : "HexlumeGetLedsColors";
    const bool filled = byDevice ? HexlumeGetLedsColorsByDeviceIndex(1, 3, colors)
                                 : HexlumeGetLedsColors(3, colors);
    std::vector<HexlumeLedColor> decoded;
    const Json list = reply.json.get("ledsColors");
    if (!reply.none && !reply.json.isNull() && !list.isNull()) {
        decoded = decodeColorsByStream(list.asString());
    }
    const bool usable = decoded.size() == 3;
    v.expect(filled == usable, std::string(call) + " result");
    v.expectError(reply.none ? ErrHostUnreachable : usable ? ErrSuccess : ErrInvalidArgument, call);
    for (int i = 0; i < 3; ++i) {
        // The host's colors go in by position and the caller's ids stay. On success record 0 keeps
        // ledId 3 and takes its r, g and b from decoded[0]; otherwise it keeps 11, 12 and 13.
        const HexlumeLedColor& want = usable ? decoded[i] : before[i];
        v.expect(colors[i].ledId == before[i].ledId && colors[i].r == want.r &&
                     colors[i].g == want.g && colors[i].b == want.b,
                 std::string(call) + " record " + std::to_string(i));
    }
}

void checkColorReads(const Reply& reply, Verdict& v) {
    checkColorRead(false, reply, v);
    checkColorRead(true, reply, v);
}

void checkControl(const Reply& reply, Verdict& v) {
    // Requesting control leaves ErrSuccess for any reply, even one with a non-zero errorCode.
    // Release and layer priority pass that code on, hence expectPassed for those two.
    const bool granted = HexlumeRequestControl(AccessModeControl);
    v.expect(granted == (!reply.none && reply.json.get("result").asBool()), "control result");
    v.expectError(reply.none ? ErrHostUnreachable : ErrSuccess, "HexlumeRequestControl");
    expectPassed(HexlumeReleaseControl(AccessModeControl), reply, v, "HexlumeReleaseControl");
    expectPassed(HexlumeSetLayerPriority(7), reply, v, "HexlumeSetLayerPriority");
}

void ignoreKey(void*, int32_t, bool) {}
void ignoreEvent(void*, const HexlumeEvent*) {}

// Registration and subscription start the channel only when the host
// accepts them; once it runs, a registration sends nothing.
void checkRegistration(const Reply& reply, Verdict& v) {
    const bool accepted = !reply.none && errorCodeOf(reply) == 0;
    const bool registered = HexlumeRegisterKeypressCallback(ignoreKey, nullptr);
    v.expect(registered == accepted, "registration result");
    v.expectError(reply.none ? ErrHostUnreachable : errorCodeOf(reply),
                  "HexlumeRegisterKeypressCallback");
    // This tells something only on a connection that had no handler before, which is why the table
    // asks for a fresh one.
    v.expect(fuzzHost().handlerInstalled() == accepted, "channel started against the reply");
    if (accepted) {
        // Counted after the first registration, so that any request sent by the second one shows
        // as a difference.
        const std::size_t sent = fuzzHost().requests().size();
        v.expect(HexlumeRegisterKeypressCallback(ignoreKey, nullptr), "second registration");
        v.expect(fuzzHost().requests().size() == sent, "a second registration sent a request");
    }
}

void checkSubscription(const Reply& reply, Verdict& v) {
    const bool accepted = !reply.none && errorCodeOf(reply) == 0;
    // Success depends on errorCode alone; "result" is not looked at, so a reply with errorCode 0
    // and a false "result" still subscribes.
    const bool subscribed = HexlumeSubscribeForEvents(ignoreEvent, nullptr);
    v.expect(subscribed == accepted, "subscription result");
    v.expectError(reply.none ? ErrHostUnreachable : errorCodeOf(reply),
                  "HexlumeSubscribeForEvents");
    v.expect(fuzzHost().handlerInstalled() == accepted, "channel started against the reply");
    const std::size_t sent = fuzzHost().requests().size();
    const bool unsubscribed = HexlumeUnsubscribeFromEvents();
    // Without a running channel there is nothing to tell the host.
    v.expect(fuzzHost().requests().size() == sent + (accepted ? 1 : 0), "unsubscription sent");
    // The same reply text answers the unsubscription. An accepted reply has errorCode 0, so
    // success is expected whether a request goes out or not.
    v.expect(unsubscribed == (!accepted || errorCodeOf(reply) == 0), "unsubscription result");
    v.expectError(accepted ? errorCodeOf(reply) : ErrSuccess, "HexlumeUnsubscribeFromEvents");
}

void checkHandshake(const Reply& reply, Verdict& v) {
    // The handshake has a scripted reply of its own, apart from the responder. It is withdrawn
    // right after the call, so that it does not answer later handshakes.
    fuzzHost().setHandshakeReply(reply.text);
    const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
    fuzzHost().setHandshakeReply(std::nullopt);
    // The library's own fields must be filled even when the host did not answer.
    v.expect(details.sdkVersion != nullptr && std::strcmp(details.sdkVersion, "3.0.464") == 0 &&
                 details.sdkProtocolVersion == 16,
             "library fields");
    if (reply.none) {
        v.expectError(ErrHostUnreachable, "HexlumePerformProtocolHandshake");
        v.expect(details.serverVersion == nullptr && details.serverProtocolVersion == 0 &&
                     !details.breakingChanges,
                 "host fields kept after a failed handshake");
    } else {
        const int32_t version = reply.json.get("serverProtocolVersion").asInt();
        v.expectError(ErrSuccess, "HexlumePerformProtocolHandshake");
        v.expectEqual(details.serverProtocolVersion, version, "serverProtocolVersion");
        v.expect(details.serverVersion != nullptr &&
                     details.serverVersion == textOf(reply.json.get("serverVersion")),
                 "serverVersion");
        // The host's flag counts only for a protocol newer than the library's 16: version 17 with
        // true gives true, and version 16 with true gives false.
        v.expect(
            details.breakingChanges == (version > 16 && reply.json.get("breakingChanges").asBool()),
            "breakingChanges");
    }
    // The gates follow the version just learnt (nothing is sent here).
    HexlumeLedColor none[1] = {};
    // A count of 0 is refused as an argument, but the version gate comes first. From version 5 on
    // the call leaves ErrInvalidArgument, below it ErrProtocolMismatch. After a failed handshake
    // the version is 0, so the mismatch is expected.
    HexlumeGetLedsColorsByDeviceIndex(0, 0, none);
    v.expectError(details.serverProtocolVersion >= 5 ? ErrInvalidArgument : ErrProtocolMismatch,
                  "a version gate");
}

struct Completions {
    // One entry per call, as result/error/last error.
    std::vector<std::string> calls;
};

void recordCompletion(void* context, bool result, HexlumeError error) {
    auto* completions = static_cast<Completions*>(context);
    // The last error is read inside the callback, because it must already match the error argument
    // while the application's code runs.
    completions->calls.push_back(std::to_string(result) + "/" + std::to_string(error) + "/" +
                                 std::to_string(HexlumeGetLastError()));
}

// A worker queue whose one cycle sends a given request text.
class FixedRequestQueue : public IAsyncQueue {
  public:
    explicit FixedRequestQueue(std::string request) : request_(std::move(request)) {}
    std::mutex& mutex() override { return mutex_; }
    WorkerSlot& slot() override { return slot_; }
    // Left empty because checkAsync passes its completion list to runAsyncCycle directly and has
    // nothing queued to hand over.
    void take(CompletionList&) override {}
    void buildRequest(FrameBuffer& request) override {
        request.append(request_.data(), request_.size());
    }

  private:
    std::string request_;
    std::mutex mutex_;
    WorkerSlot slot_;
};

// One worker cycle of each asynchronous export, run on this thread.
void checkAsync(const Reply& reply, Verdict& v) {
    const HexlumeLedColor colors[] = {{5, 1, 2, 3}};
    const std::string requests[] = {
        buildColorsRequest(method::kSetLedsColors, 1, colors).toString(),
        buildFlushRequest(DeviceColorMap{{0, LedColorMap{{5, colors[0]}}}}).toString()};
    const bool result = !reply.none && reply.json.get("result").asBool();
    const int32_t error = reply.none ? ErrHostUnreachable : errorCodeOf(reply);
    // The error appears twice, as the callback's argument and as the last error seen from within
    // it. A reply with a true "result" and errorCode 0 gives "1/0/0".
    const std::string each =
        std::to_string(result) + "/" + std::to_string(error) + "/" + std::to_string(error);
    for (const std::string& request : requests) {
        Completions completions;
        FixedRequestQueue queue(request);
        // The null entry in the middle must be skipped without a call and without stopping the
        // third, so exactly two completions are expected.
        const CompletionList list = {
            {recordCompletion, &completions}, {nullptr, nullptr}, {recordCompletion, &completions}};
        runAsyncCycle(queue, list);
        v.expect(completions.calls == std::vector<std::string>{each, each},
                 "completions differ from " + each);
    }
}

struct Family {
    const char* name;
    void (*check)(const Reply&, Verdict&);
    bool freshConnection;  // needs a connection without a notification channel
};

// The position in this table is part of the input format, since the first byte modulo 12 selects
// the entry: byte 13 picks index 1, "device info". Inserting or reordering entries makes kept
// inputs run a different check.
const Family kFamilies[] = {
    {"device count", checkDeviceCount, false},   {"device info", checkDeviceInfo, false},
    {"LED positions", checkLedPositions, false}, {"key name", checkKeyName, false},
    {"properties", checkProperties, false},      {"color writes", checkColorWrites, false},
    {"color reads", checkColorReads, false},     {"control", checkControl, false},
    {"registration", checkRegistration, true},   {"subscription", checkSubscription, true},
    {"handshake", checkHandshake, false},        {"async", checkAsync, false},
};

}  // namespace

std::string checkReply(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, so there is nothing to run.
    if (size == 0) {
        return {};
    }
    const Family& family = kFamilies[data[0] % (sizeof kFamilies / sizeof kFamilies[0])];
    if (!connectToFuzzHost(family.freshConnection)) {
        return "cannot connect to the scripted host";
    }
    Reply reply;
    reply.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    // An input of one byte selects a family and leaves the text empty, which is how the case of a
    // silent host is reached.
    reply.none = reply.text.empty();
    reply.json = readJsonByStream(reply.text + '\0');
    const std::string text = reply.text;
    fuzzHost().setResponder([text](const std::string&) { return text; });
    fuzzHost().clearRequests();
    Verdict verdict(family.name);
    family.check(reply, verdict);
    // The host is shared between inputs, so the responder is taken off before the verdict is
    // returned.
    fuzzHost().setResponder(nullptr);
    return verdict.failure().empty() ? std::string()
                                     : verdict.failure() + " for the reply " + showBytes(text);
}

}  // namespace sdk::fuzz
