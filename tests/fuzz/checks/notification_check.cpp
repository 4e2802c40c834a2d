/*
 * Hands one notification text to dispatchNotification and compares the callback calls it causes
 * with those a second, stream-based reading of the text calls for. checkNotification first has
 * setUp register two key callbacks and one event callback, or reuse them while their connection
 * lives. It then empties the shared recorder, dispatches, and compares the recorded and expected
 * lists, order included. The callbacks must have run by the time dispatchNotification returns,
 * since the recorder is read straight after it.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "api/client_state.h"
#include "api/notifications.h"
#include "checks/fuzz_check.h"
#include "checks/fuzz_host.h"
#include "hexlume.h"
#include "support/json_reference_reader.h"

namespace sdk::fuzz {
namespace {

// One call into the application, as it saw it.
struct Delivery {
    std::string who;  // "keyA", "keyB" or "event"
    int32_t id = 0;
    std::string deviceId;
    bool isConnected = false;
    int32_t vendorKey = 0;
    bool pressed = false;

    bool operator==(const Delivery& o) const {
        return who == o.who && id == o.id && deviceId == o.deviceId &&
               isConnected == o.isConnected && vendorKey == o.vendorKey && pressed == o.pressed;
    }
    std::string describe() const {
        return who + "(" + std::to_string(id) + ", " + showBytes(deviceId) + ", " +
               std::to_string(isConnected) + ", " + std::to_string(vendorKey) + ", " +
               std::to_string(pressed) + ")";
    }
};

struct Recorder {
    std::vector<Delivery> deliveries;
    // Holds what a Delivery cannot express, and is reported ahead of any difference between the
    // lists. A later problem overwrites an earlier one.
    std::string problem;
};

// Global because the callbacks get no pointer to it: the key context carries a label and the event
// context is null.
Recorder recorder;

// A field that must hold a NUL within its 128 bytes.
std::string fieldText(const char (&field)[128]) {
    // The search is bounded by the field, so a field without a NUL is reported and not read past
    // its end.
    const void* end = std::memchr(field, '\0', sizeof field);
    if (end == nullptr) {
        recorder.problem = "deviceId field without its NUL";
        return {};
    }
    return std::string(field, static_cast<const char*>(end));
}

void onKey(void* context, int32_t vendorKey, bool pressed) {
    Delivery d;
    d.who = static_cast<const char*>(context);
    d.vendorKey = vendorKey;
    d.pressed = pressed;
    recorder.deliveries.push_back(d);
}

void onEvent(void*, const HexlumeEvent* event) {
    Delivery d;
    d.who = "event";
    d.id = event->id;
    if (event->id == EventDeviceConnectionChanged) {
        d.deviceId = fieldText(event->payload.deviceConnectionEvent->deviceId);
        d.isConnected = event->payload.deviceConnectionEvent->isConnected;
    } else if (event->id == EventKeyPress) {
        d.deviceId = fieldText(event->payload.keyEvent->deviceId);
        d.vendorKey = event->payload.keyEvent->vendorKey;
        d.pressed = event->payload.keyEvent->pressed;
    } else {
        recorder.problem = "event with id " + std::to_string(event->id);
    }
    recorder.deliveries.push_back(d);
}

// Static storage, because the registrations keep using these labels as contexts after setUp
// returns. They also tell the two key registrations apart.
char keyA[] = "keyA";
char keyB[] = "keyB";

// Two key-press callbacks and an event callback on a connection of their
// own; made again whenever another check has replaced the connection.
std::string setUp() {
    static uint64_t registeredOn = UINT64_MAX;
    // The registrations belong to one connection, so both its generation and its being alive must
    // match before they are reused. UINT64_MAX stands for no registration yet.
    if (registeredOn == clientState().connectionGeneration.load() && connectionAlive()) {
        return {};
    }
    if (!connectToFuzzHost(true) || !HexlumeRegisterKeypressCallback(onKey, keyA) ||
        !HexlumeRegisterKeypressCallback(onKey, keyB) ||
        !HexlumeSubscribeForEvents(onEvent, nullptr)) {
        return "cannot register the callbacks";
    }
    // Stored only after all three calls succeeded, so a failed setup is tried again on the next
    // input.
    registeredOn = clientState().connectionGeneration.load();
    return {};
}

// At most 127 bytes, up to the first NUL.
std::string cut(const std::string& text) {
    return text.substr(0, std::min<std::size_t>(std::strlen(text.c_str()), 127));
}

// Order matters here: the event comes before the keys, and keyA before keyB. A key press with
// eventId 0 and vendorKey 65 gives keyA and keyB with 65 and no event.
std::vector<Delivery> expectedDeliveries(const std::string& text) {
    std::vector<Delivery> expected;
    if (text.empty()) {
        return expected;
    }
    const Json notification = readJsonByStream(text);
    const int32_t eventId = notification.get("eventId").asInt();
    const std::string deviceId = cut(notification.get("deviceId").asString());
    if (eventId == EventDeviceConnectionChanged) {
        Delivery d;
        d.who = "event";
        d.id = EventDeviceConnectionChanged;
        d.deviceId = deviceId;
        d.isConnected = notification.get("isConnected").asBool();
        expected.push_back(d);
        return expected;
    }
    Delivery key;
    key.vendorKey = notification.get("vendorKey").asInt();
    key.pressed = notification.get("pressed").asBool();
    if (eventId != 0) {
        Delivery event = key;
        event.who = "event";
        // Any non-zero id other than the connection change is delivered as EventKeyPress, not
        // under the id from the text.
        event.id = EventKeyPress;
        event.deviceId = deviceId;
        expected.push_back(event);
    }
    key.who = "keyA";
    expected.push_back(key);
    key.who = "keyB";
    expected.push_back(key);
    return expected;
}

}  // namespace

std::string checkNotification(const std::uint8_t* data, std::size_t size) {
    const std::string failure = setUp();
    if (!failure.empty()) {
        return failure;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Without this reset, deliveries from the previous input would count against this one.
    recorder = Recorder();
    dispatchNotification(text, clientState().connectionGeneration.load());
    if (!recorder.problem.empty()) {
        return recorder.problem + " for " + showBytes(text);
    }
    const std::vector<Delivery> expected = expectedDeliveries(text);
    if (recorder.deliveries != expected) {
        std::string got, want;
        for (const Delivery& d : recorder.deliveries) {
            got += " " + d.describe();
        }
        for (const Delivery& d : expected) {
            want += " " + d.describe();
        }
        return "notification " + showBytes(text) + " delivered" + got + " instead of" + want;
    }
    return {};
}

}  // namespace sdk::fuzz
