// The process-wide side of the C++ API: the one C callback of each kind that
// the wrapper installs, the functions it fans notifications out to, and what
// a reconnection restores. Internal: use include/hexlume.hpp.
//
// Locks: Hub::mutex guards every member below it and is held only for a few
// assignments, never across a C call or an application function, because
// the C library delivers notifications under its own lock and a handler may
// call back into the wrapper. Handler::mutex guards one function's calls.
#ifndef HEXLUME_HUB_HPP
#define HEXLUME_HUB_HPP

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "hexlume.h"
#include "hexlume/result.hpp"
#include "hexlume/types.hpp"

namespace hexlume {
namespace detail {

// The host protocol versions below which the C library refuses a call.
constexpr std::int32_t kKeyRegistrationProtocol = 4;
constexpr std::int32_t kSubscriptionProtocol = 11;
constexpr std::int32_t kLayerPriorityProtocol = 4;

class HandlerBase {
  public:
    virtual ~HandlerBase() = default;
    // Takes the function off its list and waits for calls on other threads.
    virtual void detach() = 0;
};

// One application function and the calls of it under way.
template <typename... Args>
class Handler : public HandlerBase, public std::enable_shared_from_this<Handler<Args...>> {
  public:
    using List = std::vector<std::shared_ptr<Handler>>;

    Handler(std::function<void(Args...)> function, List* list)
        : function_(std::move(function)), list_(list) {}

    void call(const Args&... args) {
        const std::thread::id self = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!active_) {
                return;
            }
            runners_.push_back(self);
        }
        // Nothing may leave through the C library's thread.
        try {
            function_(args...);
        } catch (...) {
        }
        std::lock_guard<std::mutex> lock(mutex_);
        runners_.erase(std::find(runners_.begin(), runners_.end(), self));
        idle_.notify_all();
    }

    void detach() override;

  private:
    std::function<void(Args...)> function_;
    List* list_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool active_ = true;
    std::vector<std::thread::id> runners_;
};

using KeyHandler = Handler<KeyEvent>;
using EventHandler = Handler<Event>;
using StateHandler = Handler<ConnectionState>;

class Hub {
  public:
    // Made on first use and never destroyed: the C library may call the
    // trampolines below until it ends, and key-press callbacks cannot be
    // removed. One per module (executable or DLL) that includes the header.
    static Hub& get() {
        static Hub* const hub = new Hub;
        return *hub;
    }

    template <typename... Args>
    static void dispatch(const typename Handler<Args...>::List& list, const Args&... args) {
        std::vector<std::shared_ptr<Handler<Args...>>> copy;
        {
            std::lock_guard<std::mutex> lock(get().mutex);
            copy = list;
        }
        for (const auto& handler : copy) {
            handler->call(args...);
        }
    }

    static void keyTrampoline(void* context, std::int32_t vendorKey, bool pressed) {
        Hub& hub = get();
        // Only the newest registration speaks: an older one may still sit on
        // the same connection when a handshake did not have to reconnect.
        const auto token = reinterpret_cast<std::uintptr_t>(context);
        if (hub.keysViaEvents_.load() || token != hub.keyToken_.load()) {
            return;
        }
        dispatch(hub.keys, KeyEvent{std::string(), vendorKey, pressed});
    }

    static void eventTrampoline(void*, const HexlumeEvent* raw) {
        Hub& hub = get();
        Event event;
        event.kind = static_cast<Event::Kind>(raw->id);
        if (raw->id == EventKeyPress && raw->payload.keyEvent != nullptr) {
            const HexlumeKeyEvent& key = *raw->payload.keyEvent;
            event.key = KeyEvent{key.deviceId, key.vendorKey, key.pressed};
            if (hub.keysViaEvents_.load()) {
                dispatch(hub.keys, event.key);
            }
        } else if (raw->id == EventDeviceConnectionChanged &&
                   raw->payload.deviceConnectionEvent != nullptr) {
            const HexlumeDeviceConnectionEvent& device = *raw->payload.deviceConnectionEvent;
            event.device = DeviceConnectionEvent{device.deviceId, device.isConnected};
        }
        dispatch(hub.events, event);
    }

    static void asyncTrampoline(void* context, bool result, HexlumeError error) {
        std::unique_ptr<std::function<void(Result<void>)>> done(
            static_cast<std::function<void(Result<void>)>*>(context));
        if (error == ErrHostUnreachable) {
            get().asyncLost_.store(true);
        }
        if (done && *done) {
            Result<void> outcome = result && error == ErrSuccess
                                       ? Result<void>()
                                       : Result<void>::failure(static_cast<Error>(error));
            try {
                (*done)(outcome);
            } catch (...) {
            }
        }
    }

    template <typename... Args>
    std::shared_ptr<Handler<Args...>> add(typename Handler<Args...>::List& list,
                                          std::function<void(Args...)> function) {
        auto handler = std::make_shared<Handler<Args...>>(std::move(function), &list);
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(handler);
        return handler;
    }

    ProtocolDetails protocol() {
        std::lock_guard<std::mutex> lock(mutex);
        return protocol_;
    }

    // After a handshake that worked: what the host told.
    void handshook(const HexlumeProtocolDetails& details) {
        std::lock_guard<std::mutex> lock(mutex);
        protocol_.sdkVersion = details.sdkVersion != nullptr ? details.sdkVersion : "";
        protocol_.serverVersion = details.serverVersion != nullptr ? details.serverVersion : "";
        protocol_.sdkProtocolVersion = details.sdkProtocolVersion;
        protocol_.serverProtocolVersion = details.serverProtocolVersion;
        protocol_.breakingChanges = details.breakingChanges;
        keysListening_ = false;
        eventsListening_ = false;
        retryDelay_ = std::chrono::milliseconds(0);
        nextAttempt_ = std::chrono::steady_clock::time_point();
    }

    // Makes the host send key presses to the key handlers, unless it
    // already does on this connection.
    Result<void> listenForKeys() {
        std::int32_t protocol;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (keysListening_) {
                return {};
            }
            protocol = protocol_.serverProtocolVersion;
        }
        if (protocol >= kSubscriptionProtocol) {
            Result<void> subscribed = listenForEvents();
            if (subscribed) {
                keysViaEvents_.store(true);
                std::lock_guard<std::mutex> lock(mutex);
                keysListening_ = true;
            }
            return subscribed;
        }
        // Older hosts: a key-press registration, told apart by its token.
        std::uintptr_t token;
        {
            std::lock_guard<std::mutex> lock(mutex);
            token = ++lastToken_;
        }
        if (!HexlumeRegisterKeypressCallback(keyTrampoline, reinterpret_cast<void*>(token))) {
            return Result<void>::failure(lastError());
        }
        keysViaEvents_.store(false);
        std::uintptr_t current = keyToken_.load();
        while (current < token && !keyToken_.compare_exchange_weak(current, token)) {
        }
        std::lock_guard<std::mutex> lock(mutex);
        keysListening_ = true;
        return {};
    }

    Result<void> listenForEvents() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (eventsListening_) {
                return {};
            }
        }
        if (!HexlumeSubscribeForEvents(eventTrampoline, nullptr)) {
            return Result<void>::failure(lastError());
        }
        std::lock_guard<std::mutex> lock(mutex);
        eventsListening_ = true;
        return {};
    }

    // Control leases of the process: the host's one grant is given back with
    // the last of them.
    void leaseTaken() {
        std::lock_guard<std::mutex> lock(mutex);
        ++leases_;
    }
    bool leaseGiven() {
        std::lock_guard<std::mutex> lock(mutex);
        return --leases_ == 0;
    }

    void prioritySet(std::int32_t priority) {
        std::lock_guard<std::mutex> lock(mutex);
        priority_ = priority;
    }

    bool takeAsyncLost() { return asyncLost_.exchange(false); }

    // A call found the host unreachable: handshakes with back-off until one
    // works and the setup is back, or `options.maxWait` has passed.
    bool recover(const Options& options) {
        const auto deadline = std::chrono::steady_clock::now() + options.maxWait;
        if (!lost_.exchange(true)) {
            tell(ConnectionState::Lost);
        }
        for (bool tried = false;; tried = true) {
            std::chrono::steady_clock::time_point attempt;
            {
                std::lock_guard<std::mutex> lock(mutex);
                attempt = nextAttempt_;
            }
            // Every call tries once, by its deadline at the latest.
            if (attempt > deadline) {
                if (tried) {
                    return false;
                }
                attempt = deadline;
            }
            std::this_thread::sleep_until(attempt);
            const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
            if (HexlumeGetLastError() == ErrSuccess) {
                handshook(details);
                std::optional<ConnectionState> state = restore();
                if (state) {
                    if (lost_.exchange(false)) {
                        tell(*state);
                    }
                    return true;
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            retryDelay_ = retryDelay_.count() == 0
                              ? options.firstRetryDelay
                              : std::min(retryDelay_ * 2, options.maxRetryDelay);
            nextAttempt_ = std::chrono::steady_clock::now() + retryDelay_;
        }
    }

    // Puts back what the process had set up, on the connection the last
    // handshake made. Nothing when a step found the host gone again;
    // ProtocolTooOld when the host cannot take part of it.
    std::optional<ConnectionState> restore() {
        bool keys, events, control;
        std::optional<std::int32_t> priority;
        std::int32_t protocol;
        {
            std::lock_guard<std::mutex> lock(mutex);
            keys = !this->keys.empty();
            events = !this->events.empty();
            control = leases_ > 0;
            priority = priority_;
            protocol = protocol_.serverProtocolVersion;
        }
        bool tooOld = false;
        auto step = [&](Result<void> result) {
            if (result.error() == Error::ProtocolMismatch) {
                tooOld = true;
            }
            return result.error() != Error::HostUnreachable;
        };
        if (keys && !step(protocol >= kKeyRegistrationProtocol
                              ? listenForKeys()
                              : Result<void>::failure(Error::ProtocolMismatch))) {
            return std::nullopt;
        }
        if (events && !step(protocol >= kSubscriptionProtocol
                                ? listenForEvents()
                                : Result<void>::failure(Error::ProtocolMismatch))) {
            return std::nullopt;
        }
        if (control && !step(outcome(HexlumeRequestControl(AccessModeControl)))) {
            return std::nullopt;
        }
        if (priority && !step(protocol >= kLayerPriorityProtocol
                                  ? outcome(HexlumeSetLayerPriority(*priority))
                                  : Result<void>::failure(Error::ProtocolMismatch))) {
            return std::nullopt;
        }
        return tooOld ? ConnectionState::ProtocolTooOld : ConnectionState::Reconnected;
    }

    void tell(ConnectionState state) { dispatch(states, state); }

    std::mutex mutex;
    KeyHandler::List keys;
    EventHandler::List events;
    StateHandler::List states;

  private:
    Hub() = default;

    ProtocolDetails protocol_;
    bool keysListening_ = false;
    bool eventsListening_ = false;
    int leases_ = 0;
    std::optional<std::int32_t> priority_;
    std::uintptr_t lastToken_ = 0;
    std::chrono::milliseconds retryDelay_{0};
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::atomic<std::uintptr_t> keyToken_{0};
    std::atomic<bool> keysViaEvents_{false};
    std::atomic<bool> asyncLost_{false};
    std::atomic<bool> lost_{false};
};

template <typename... Args>
void Handler<Args...>::detach() {
    {
        std::lock_guard<std::mutex> lock(Hub::get().mutex);
        list_->erase(std::remove(list_->begin(), list_->end(), this->shared_from_this()),
                     list_->end());
    }
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    active_ = false;
    idle_.wait(lock, [&] {
        return std::all_of(runners_.begin(), runners_.end(),
                           [&](std::thread::id runner) { return runner == self; });
    });
}

}  // namespace detail
}  // namespace hexlume

#endif  // HEXLUME_HUB_HPP
