// Key presses and device events from the host, and the three exports that
// ask for them.
#include "api/notifications.h"

#include <algorithm>
#include <cstring>

#include "api/device_decode.h"
#include "api/envelope.h"
#include "api/export_frame.h"
#include "api/library.h"
#include "platform/platform.h"

namespace sdk {
namespace {

// Plain thread-local words (no destructors): which connection this thread is
// delivering for, and whether it holds eventsMutex for that delivery.
thread_local const IRpcConnection* tlsDeliveringConnection = nullptr;
thread_local bool tlsHoldsEventsMutex = false;

// eventsMutex, unless this thread already holds it for a delivery: a
// callback may then register, subscribe or unsubscribe, since the state is
// its own thread's for the moment.
class EventsLock {
  public:
    EventsLock() : owns_(!tlsHoldsEventsMutex) {
        if (owns_) {
            library().notifications.eventsMutex.lock();
            tlsHoldsEventsMutex = true;
        }
    }
    ~EventsLock() {
        if (owns_) {
            tlsHoldsEventsMutex = false;
            library().notifications.eventsMutex.unlock();
        }
    }
    EventsLock(const EventsLock&) = delete;
    EventsLock& operator=(const EventsLock&) = delete;

  private:
    bool owns_;
};

class DeliveryScope {
  public:
    explicit DeliveryScope(const IRpcConnection* connection) : previous_(tlsDeliveringConnection) {
        tlsDeliveringConnection = connection;
    }
    ~DeliveryScope() { tlsDeliveringConnection = previous_; }

  private:
    const IRpcConnection* previous_;
};

void deliverDeviceEvent(const Json& notification) {
    NotificationState& state = library().notifications;
    HexlumeDeviceConnectionEvent payload{};
    copyDeviceId(notification.get("deviceId").asString(), payload.deviceId);
    payload.isConnected = notification.get("isConnected").asBool();
    EventsLock lock;
    if (state.eventCallback != nullptr) {
        HexlumeEvent event{};
        event.id = EventDeviceConnectionChanged;
        event.payload.deviceConnectionEvent = &payload;
        state.eventCallback(state.eventContext, &event);
    }
}

void deliverKeyEvent(const Json& notification, int32_t eventId, uint64_t generation) {
    NotificationState& state = library().notifications;
    HexlumeKeyEvent payload{};
    copyDeviceId(notification.get("deviceId").asString(), payload.deviceId);
    payload.vendorKey = notification.get("vendorKey").asInt();
    payload.pressed = notification.get("pressed").asBool();
    EventsLock lock;
    if (eventId != 0 && state.eventCallback != nullptr) {
        HexlumeEvent event{};
        event.id = EventKeyPress;
        event.payload.keyEvent = &payload;
        state.eventCallback(state.eventContext, &event);
    }
    // By index: a callback may register another one while we walk the list.
    const std::size_t count = state.keyPressCallbacks.size();
    for (std::size_t i = 0; i < count && i < state.keyPressCallbacks.size(); ++i) {
        const std::shared_ptr<KeyPressCallbackData> entry = state.keyPressCallbacks[i];
        if (entry->generation == generation) {
            entry->callback(entry->context, payload.vendorKey, payload.pressed);
        }
    }
}

// Installs the dispatcher on the current connection unless one runs there.
// Caller holds connectionMutex, so the connection cannot change meanwhile.
void installHandler(IRpcConnection& connection) {
    if (!connection.hasNotificationHandler()) {
        platform::noteLibraryThreadsStarting();
        connection.setNotificationHandler(
            makeNotificationHandler(&connection, clientState().connectionGeneration.load()));
    }
}

// Sends a registration or subscription and, when the host takes it, starts
// the channel. Caller holds connectionMutex.
bool askForNotifications(const char* methodName) {
    const std::string text = exchange(buildRequest(methodName));
    if (text.empty()) {
        return fail(ErrHostUnreachable);
    }
    const int32_t code = replyErrorCode(readReply(text));
    ClientState& client = clientState();
    if (code == 0 && client.connection) {
        installHandler(*client.connection);
    }
    setLastError(code);
    return code == 0;
}

}  // namespace

const IRpcConnection* deliveringConnection() {
    return tlsDeliveringConnection;
}

void dispatchNotification(const std::string& text, uint64_t generation) {
    if (text.empty()) {
        return;
    }
    const Json notification = Json::parse(text);
    const int32_t eventId = notification.get("eventId").asInt();
    if (eventId == EventDeviceConnectionChanged) {
        deliverDeviceEvent(notification);
    } else {
        deliverKeyEvent(notification, eventId, generation);
    }
}

NotificationHandler makeNotificationHandler(const IRpcConnection* connection, uint64_t generation) {
    return [connection, generation](const std::string& text) {
        DeliveryScope scope(connection);
        try {
            dispatchNotification(text, generation);
        } catch (...) {
            // A notification that cannot be delivered (out of memory) is dropped.
        }
    };
}

}  // namespace sdk

using namespace sdk;

extern "C" HEXLUME_API bool HexlumeRegisterKeypressCallback(HexlumeKeyPressCallback callback,
                                                            void* context) {
    return guardedExport(false, [=]() {
        if (!checkHandshake() || !checkArgument(callback != nullptr) || !checkConnection() ||
            !checkVersion(4)) {
            return false;
        }
        ClientState& client = clientState();
        {
            EventsLock lock;
            auto& callbacks = library().notifications.keyPressCallbacks;
            const uint64_t generation = client.connectionGeneration.load();
            // Callbacks of replaced connections are forgotten here.
            callbacks.erase(std::remove_if(callbacks.begin(), callbacks.end(),
                                           [generation](const auto& entry) {
                                               return entry->generation != generation;
                                           }),
                            callbacks.end());
            callbacks.push_back(std::make_shared<KeyPressCallbackData>(
                KeyPressCallbackData{callback, context, generation}));
        }
        std::lock_guard<std::recursive_mutex> lock(client.connectionMutex);
        if (!client.connection) {
            return fail(ErrHostUnreachable);
        }
        if (client.connection->hasNotificationHandler()) {
            setLastError(ErrSuccess);
            return true;
        }
        return askForNotifications(method::kRegisterKeypressCallback);
    });
}

extern "C" HEXLUME_API bool HexlumeSubscribeForEvents(HexlumeEventCallback callback,
                                                      void* context) {
    return guardedExport(false, [=]() {
        if (!checkHandshake() || !checkArgument(callback != nullptr) || !checkConnection() ||
            !checkVersion(11)) {
            return false;
        }
        {
            EventsLock lock;
            library().notifications.eventCallback = callback;
            library().notifications.eventContext = context;
        }
        // The host's code is read whether or not the channel already runs.
        std::lock_guard<std::recursive_mutex> lock(clientState().connectionMutex);
        return askForNotifications(method::kSubscribeForEvents);
    });
}

extern "C" HEXLUME_API bool HexlumeUnsubscribeFromEvents(void) {
    return guardedExport(false, []() {
        {
            EventsLock lock;
            library().notifications.eventCallback = nullptr;
            library().notifications.eventContext = nullptr;
        }
        if (!checkHandshake() || !checkConnection() || !checkVersion(11)) {
            return false;
        }
        ClientState& client = clientState();
        std::lock_guard<std::recursive_mutex> lock(client.connectionMutex);
        if (!client.connection || !client.connection->hasNotificationHandler()) {
            setLastError(ErrSuccess);
            return true;
        }
        const std::string text = exchange(buildRequest(method::kUnsubscribeFromEvents));
        if (text.empty()) {
            return fail(ErrHostUnreachable);
        }
        const int32_t code = replyErrorCode(readReply(text));
        setLastError(code);
        return code == 0;
    });
}
