// watch: key presses and device events as they arrive.
#include <cstdio>
#include <mutex>
#include <string>

#include "commands.h"

namespace sdk::cli {
namespace {

struct Watcher {
    bool json = false;
    // Callbacks run on a library thread; lines must not mix, and none may
    // be printed once the command is on its way out.
    std::mutex mutex;
    bool stopped = false;

    void print(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopped)
            return;
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void stop() {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
};

std::string keyLine(bool json, const char* deviceId, int32_t vendorKey, bool pressed) {
    if (json) {
        JsonOut out;
        out.beginObject().key("event").value("key");
        if (deviceId)
            out.key("deviceId").value(deviceId);
        out.key("vendorKey").value(vendorKey).key("pressed").value(pressed).endObject();
        return out.text();
    }
    std::string line = "key " + std::to_string(vendorKey) + (pressed ? " down" : " up");
    if (deviceId)
        line += std::string(" ") + deviceId;
    return line;
}

std::string deviceLine(bool json, const HexlumeDeviceConnectionEvent& event) {
    if (json) {
        JsonOut out;
        out.beginObject().key("event").value("device");
        out.key("deviceId").value(event.deviceId).key("connected").value(event.isConnected);
        out.endObject();
        return out.text();
    }
    return std::string("device ") + event.deviceId +
           (event.isConnected ? " connected" : " disconnected");
}

void onEvent(void* context, const HexlumeEvent* event) {
    auto* watcher = static_cast<Watcher*>(context);
    if (event->id == EventDeviceConnectionChanged && event->payload.deviceConnectionEvent) {
        watcher->print(deviceLine(watcher->json, *event->payload.deviceConnectionEvent));
    } else if (event->id == EventKeyPress && event->payload.keyEvent) {
        const HexlumeKeyEvent& key = *event->payload.keyEvent;
        watcher->print(keyLine(watcher->json, key.deviceId, key.vendorKey, key.pressed));
    }
}

void onKeyPress(void* context, int32_t vendorKey, bool pressed) {
    auto* watcher = static_cast<Watcher*>(context);
    watcher->print(keyLine(watcher->json, nullptr, vendorKey, pressed));
}

}  // namespace

int runWatch(Context& context, const Arguments& arguments) {
    // Static: a callback that is already running when we leave may still
    // touch it while the process exits.
    static Watcher watcher;
    watcher.json = context.json;

    // Events carry key presses too, with the device; hosts older than the
    // event subscription only have the key-press callback.
    bool subscribed = HexlumeSubscribeForEvents(onEvent, &watcher);
    const char* watching = "key presses and device events";
    if (!subscribed) {
        const HexlumeError error = HexlumeGetLastError();
        if (error != ErrProtocolMismatch)
            return reportFailure(context, "event subscription", error, 11);
        if (!HexlumeRegisterKeypressCallback(onKeyPress, &watcher))
            return reportFailure(context, "key-press callback", HexlumeGetLastError(), 4);
        watching = "key presses (this host sends no device events)";
    }
    std::fprintf(stderr, "hexlume: watching %s; Ctrl-C to stop\n", watching);
    const bool connected = stayConnected(arguments.seconds < 0 ? 0 : arguments.seconds);
    if (subscribed && connected)
        HexlumeUnsubscribeFromEvents();
    watcher.stop();
    return connected ? ExitSuccess : reportLostHost(context, "watch");
}

}  // namespace sdk::cli
