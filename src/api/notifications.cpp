// Key presses and device events from the host, and the three exports that
// ask for them.
#include "api/notifications.h"

#include <cstring>

#include "api/device_decode.h"
#include "api/envelope.h"
#include "api/export_frame.h"
#include "api/library.h"
#include "api/lifecycle.h"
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
    explicit EventsLock(NotificationState& state)
        : mutex_(tlsHoldsEventsMutex ? nullptr : &state.eventsMutex) {
        if (mutex_ != nullptr) {
            mutex_->lock();
            tlsHoldsEventsMutex = true;
        }
    }
    ~EventsLock() {
        if (mutex_ != nullptr) {
            tlsHoldsEventsMutex = false;
            mutex_->unlock();
        }
    }
    EventsLock(const EventsLock&) = delete;
    EventsLock& operator=(const EventsLock&) = delete;

  private:
    std::mutex* mutex_;
};

class DeliveryScope {
  public:
    explicit DeliveryScope(const IRpcConnection* connection)
        : previous_(tlsDeliveringConnection), wasLibraryThread_(lifecycle::onLibraryThread()) {
        tlsDeliveringConnection = connection;
        lifecycle::setLibraryThread(true);
    }
    ~DeliveryScope() {
        tlsDeliveringConnection = previous_;
        lifecycle::setLibraryThread(wasLibraryThread_);
    }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

  private:
    const IRpcConnection* previous_;
    bool wasLibraryThread_;
};

// One notification's delivery. A callback starts only while the connection
// it came on is the current one and the library is not ending, so a
// replaced connection delivers nothing from the moment it is replaced.
class Delivery {
  public:
    Delivery(Library& lib, uint64_t generation)
        : lib_(lib), generation_(generation), epoch_(lifecycle::forkEpoch()) {}

    Library& library() const { return lib_; }
    uint64_t generation() const { return generation_; }

    bool mayCall() const {
        return !lifecycle::isEnding() && lib_.client.connectionGeneration.load() == generation_;
    }

    void afterCallback() const { lifecycle::endIfForkedSince(epoch_); }

  private:
    Library& lib_;
    uint64_t generation_;
    uint64_t epoch_;
};

void deliverDeviceEvent(const Json& notification, const Delivery& delivery) {
    NotificationState& state = delivery.library().notifications;
    HexlumeDeviceConnectionEvent payload{};
    copyDeviceId(notification.get("deviceId").asString(), payload.deviceId);
    payload.isConnected = notification.get("isConnected").asBool();
    EventsLock lock(state);
    if (state.eventCallback != nullptr && delivery.mayCall()) {
        HexlumeEvent event{};
        event.id = EventDeviceConnectionChanged;
        event.payload.deviceConnectionEvent = &payload;
        state.eventCallback(state.eventContext, &event);
        delivery.afterCallback();
    }
}

void deliverKeyEvent(const Json& notification, int32_t eventId, const Delivery& delivery) {
    NotificationState& state = delivery.library().notifications;
    HexlumeKeyEvent payload{};
    copyDeviceId(notification.get("deviceId").asString(), payload.deviceId);
    payload.vendorKey = notification.get("vendorKey").asInt();
    payload.pressed = notification.get("pressed").asBool();
    EventsLock lock(state);
    const std::shared_ptr<const KeyPressList> callbacks = state.keyPressCallbacks;
    if (eventId != 0 && state.eventCallback != nullptr && delivery.mayCall()) {
        HexlumeEvent event{};
        event.id = EventKeyPress;
        event.payload.keyEvent = &payload;
        state.eventCallback(state.eventContext, &event);
        delivery.afterCallback();
    }
    if (!callbacks) {
        return;
    }
    for (const KeyPressRegistration& entry : *callbacks) {
        if (entry.generation == delivery.generation() && delivery.mayCall()) {
            entry.callback(entry.context, payload.vendorKey, payload.pressed);
            delivery.afterCallback();
        }
    }
}

// Adds one registration, forgetting those of replaced connections.
void addKeyPressCallback(NotificationState& state, const KeyPressRegistration& registration,
                         uint64_t currentGeneration) {
    EventsLock lock(state);
    auto list = std::make_shared<KeyPressList>();
    if (state.keyPressCallbacks) {
        list->reserve(state.keyPressCallbacks->size() + 1);
        for (const KeyPressRegistration& entry : *state.keyPressCallbacks) {
            if (entry.generation == currentGeneration) {
                list->push_back(entry);
            }
        }
    }
    if (registration.generation == currentGeneration) {
        list->push_back(registration);
    }
    state.keyPressCallbacks = std::move(list);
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
    const Reply reply = call(buildRequest(methodName), ReplyError::FromHost);
    if (reply.error() != ErrSuccess) {
        return false;
    }
    ClientState& client = clientState();
    if (client.connection) {
        installHandler(*client.connection);
    }
    return true;
}

}  // namespace

const IRpcConnection* deliveringConnection() {
    return tlsDeliveringConnection;
}

bool deliveringOnThisThread() {
    return tlsHoldsEventsMutex;
}

void resetDeliveryInForkChild() {
    tlsDeliveringConnection = nullptr;
    tlsHoldsEventsMutex = false;
}

void dispatchNotification(const std::string& text, uint64_t generation) {
    if (text.empty()) {
        return;
    }
    const Delivery delivery(library(), generation);
    const Json notification = Json::parse(text);
    const int32_t eventId = notification.get("eventId").asInt();
    if (eventId == EventDeviceConnectionChanged) {
        deliverDeviceEvent(notification, delivery);
    } else {
        deliverKeyEvent(notification, eventId, delivery);
    }
}

NotificationHandler makeNotificationHandler(const IRpcConnection* connection, uint64_t generation) {
    return [connection, generation](const std::string& text) {
        if (lifecycle::isEnding()) {
            return;
        }
        DeliveryScope scope(connection);
        try {
            dispatchNotification(text, generation);
        } catch (...) {
            // A notification that cannot be delivered (out of memory) is dropped.
        }
        // Outside eventsMutex now: connections replaced by this delivery's
        // callbacks can be joined here, unless this one was replaced too.
        collectRetiredConnections();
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
        Library& lib = library();
        ClientState& client = lib.client;
        uint64_t generation = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(client.connectionMutex);
            if (!client.connection) {
                return fail(ErrHostUnreachable);
            }
            generation = client.connectionGeneration.load();
            if (!client.connection->hasNotificationHandler() &&
                !askForNotifications(method::kRegisterKeypressCallback)) {
                return false;  // not registered: the callback is never called
            }
        }
        // After connectionMutex: a delivery holds eventsMutex and may wait for
        // connectionMutex.
        addKeyPressCallback(lib.notifications, KeyPressRegistration{callback, context, generation},
                            client.connectionGeneration.load());
        setLastError(ErrSuccess);
        return true;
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
            // The host's code is read whether or not the channel already runs.
            std::lock_guard<std::recursive_mutex> lock(clientState().connectionMutex);
            if (!askForNotifications(method::kSubscribeForEvents)) {
                return false;  // not subscribed: the previous callback stays
            }
        }
        NotificationState& state = library().notifications;
        EventsLock lock(state);
        state.eventCallback = callback;
        state.eventContext = context;
        setLastError(ErrSuccess);
        return true;
    });
}

extern "C" HEXLUME_API bool HexlumeUnsubscribeFromEvents(void) {
    return guardedExport(false, []() {
        {
            NotificationState& state = library().notifications;
            EventsLock lock(state);
            state.eventCallback = nullptr;
            state.eventContext = nullptr;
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
        return call(buildRequest(method::kUnsubscribeFromEvents), ReplyError::FromHost).error() ==
               ErrSuccess;
    });
}
