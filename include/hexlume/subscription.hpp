// Owners of what a Client sets up: a Subscription keeps one function called,
// a ControlLease keeps control of the lighting. Internal: use hexlume.hpp.
#ifndef HEXLUME_SUBSCRIPTION_HPP
#define HEXLUME_SUBSCRIPTION_HPP

#include <memory>
#include <utility>

#include "hexlume.h"
#include "hexlume/core.hpp"
#include "hexlume/hub.hpp"
#include "hexlume/result.hpp"

namespace hexlume {

class Client;

/**
 * Keeps one function of onKey, onEvent or onConnectionChange called; move
 * only. Destroying it (or reset()) stops the calls: once it returns the
 * function is not called again. If the function is running on another
 * thread at that moment, the destructor waits for that call to return, so
 * never destroy a Subscription while holding a lock its function takes.
 * Destroyed from inside its own function, it does not wait: that call runs
 * to its end, and the function object is destroyed when it returns, on the
 * library's thread. A default-made or moved-from Subscription holds nothing.
 *
 * The function stays in place whether or not the host took the request to
 * send notifications (status()); every reconnection asks again.
 */
class [[nodiscard]] Subscription {
  public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept
        : handler_(std::move(other.handler_)), status_(other.status_) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            handler_ = std::move(other.handler_);
            status_ = other.status_;
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    /** Stops the calls, as the destructor does. Any thread. */
    void reset() {
        if (auto handler = std::move(handler_)) {
            handler->detach();
        }
    }

    /** True until reset, destroyed or moved from. */
    bool active() const noexcept { return handler_ != nullptr; }

    /**
     * What asking the host for notifications gave when the Subscription was
     * made: Error::HostUnreachable (asked again at every reconnection),
     * Error::ProtocolMismatch (keys need host protocol 4, events 11), or the
     * host's refusal. Always success for onConnectionChange.
     */
    Result<void> status() const noexcept { return status_; }

  private:
    friend class Client;
    Subscription(std::shared_ptr<detail::HandlerBase> handler, Result<void> status)
        : handler_(std::move(handler)), status_(status) {}

    std::shared_ptr<detail::HandlerBase> handler_;
    Result<void> status_;
};

/**
 * Control of the lighting, held while the lease lives; move only. The host
 * grants control to the process (all Clients share the one connection), so
 * leases are counted: control is given back when the last one is released
 * or destroyed. A reconnection asks for control again while a lease lives.
 * Destroying a lease sends one request on the calling thread (any thread,
 * also inside a handler) and ignores its outcome; release() reports it.
 */
class [[nodiscard]] ControlLease {
  public:
    ControlLease() = default;
    ControlLease(ControlLease&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    ControlLease& operator=(ControlLease&& other) noexcept {
        if (this != &other) {
            (void)release();
            held_ = std::exchange(other.held_, false);
        }
        return *this;
    }
    ControlLease(const ControlLease&) = delete;
    ControlLease& operator=(const ControlLease&) = delete;
    ~ControlLease() { (void)release(); }

    /** True until released, destroyed or moved from. */
    bool held() const noexcept { return held_; }

    /**
     * Gives this lease up; with the last lease the host is told. Errors:
     * those of HexlumeReleaseControl (Error::HostUnreachable: the host has
     * forgotten control already; Error::ProtocolMismatch below protocol 2).
     * Success, with nothing sent, when other leases remain or none is held.
     * Not retried: a reconnected host has not given control back.
     */
    Result<void> release() {
        if (!std::exchange(held_, false) || !detail::Hub::get().leaseGiven()) {
            return {};
        }
        return detail::outcome(HexlumeReleaseControl(AccessModeControl));
    }

  private:
    friend class Client;
    explicit ControlLease(bool held) : held_(held) {}

    bool held_ = false;
};

}  // namespace hexlume

#endif  // HEXLUME_SUBSCRIPTION_HPP
