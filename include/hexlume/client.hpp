// hexlume::Client: every call of the C API as a member with a Result, and
// reconnection built in. Internal: use include/hexlume.hpp.
#ifndef HEXLUME_CLIENT_HPP
#define HEXLUME_CLIENT_HPP

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hexlume.h"
#include "hexlume/core.hpp"
#include "hexlume/frame.hpp"
#include "hexlume/hub.hpp"
#include "hexlume/result.hpp"
#include "hexlume/subscription.hpp"
#include "hexlume/types.hpp"

namespace hexlume {

/**
 * A handle on the process's one connection to the lighting host.
 *
 * Errors: each member returns a Result; unless it says otherwise the error
 * may be Error::HostUnreachable (also after the reconnection below failed),
 * Error::ProtocolMismatch (the host is older than the call needs) and
 * Error::InvalidArgument, with the C function's checks, and any code of the
 * host's own. A moved-from Client fails every call with Error::NoHandshake.
 *
 * Reconnection (Options::reconnect): a call that fails with
 * Error::HostUnreachable handshakes again with back-off, at most
 * Options::maxWait, restores the setup of the process (key and event
 * handlers, control while a ControlLease lives, the last layer priority set)
 * and is sent once more. A call that changes colors may thus reach the host
 * twice when its first reply was lost; colors are the same both times.
 *
 * Threads: every member may be called from any thread, also at once, and
 * from inside handlers; it runs on the calling thread (the wrapper has no
 * thread of its own). Moving or assigning a Client is not thread-safe.
 *
 * Two Clients in one process share the C library's one connection, and so
 * the host's view of them: one layer priority (the last one set), one grant
 * of control (counted leases), every handler. Each Client reconnects with
 * its own Options; a reconnection made by one restores the setup of all.
 * Subscriptions, leases and frames do not refer to their Client and may
 * outlive it.
 */
class Client {
  public:
    /**
     * Makes the handshake (HexlumePerformProtocolHandshake) and, when
     * handlers or leases of other Clients exist, restores them. Errors:
     * Error::HostUnreachable. One attempt, whatever the options say.
     */
    static Result<Client> connect(Options options = {}) {
        const HexlumeProtocolDetails details = HexlumePerformProtocolHandshake();
        if (HexlumeGetLastError() != ErrSuccess) {
            return Result<Client>::failure(detail::lastError());
        }
        detail::Hub& hub = detail::Hub::get();
        hub.handshook(details);
        (void)hub.restore();
        hub.tell(ConnectionState::Connected);
        return Client(std::make_shared<const detail::ClientCore>(options));
    }

    Client(Client&&) noexcept = default;
    Client& operator=(Client&&) noexcept = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() = default;

    /** The options this Client was made with. */
    Options options() const { return core_ ? core_->options : Options{}; }

    /** What the latest handshake of the process learnt. Never fails. */
    ProtocolDetails protocol() const { return detail::Hub::get().protocol(); }

    // ---- devices -------------------------------------------------------

    /** Every device, in the host's order. Retried as a whole. */
    Result<std::vector<Device>> devices() const {
        return run([]() -> Result<std::vector<Device>> {
            const std::int32_t count = HexlumeGetDeviceCount();
            if (count < 0) {
                return Result<std::vector<Device>>::failure(detail::lastError());
            }
            std::vector<Device> devices;
            for (std::int32_t index = 0; index < count; ++index) {
                const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(index);
                if (info == nullptr) {
                    return Result<std::vector<Device>>::failure(detail::lastError());
                }
                devices.push_back(toDevice(index, *info));
            }
            return devices;
        });
    }

    /** One device. Error::InvalidArgument: no such index. */
    Result<Device> device(std::int32_t deviceIndex) const {
        return run([&]() -> Result<Device> {
            const HexlumeDeviceInfo* info = HexlumeGetDeviceInfo(deviceIndex);
            if (info == nullptr) {
                return Result<Device>::failure(detail::lastError());
            }
            return toDevice(deviceIndex, *info);
        });
    }

    /** Where one device's LEDs lie. Needs host protocol 3. */
    Result<std::vector<LedPosition>> positions(std::int32_t deviceIndex) const {
        return run([&] { return toPositions(HexlumeGetLedPositionsByDeviceIndex(deviceIndex)); });
    }

    /** Where every LED of every device lies. */
    Result<std::vector<LedPosition>> positions() const {
        return run([] { return toPositions(HexlumeGetLedPositions()); });
    }

    /** The LED under a letter key (A to Z, either case). Error::Refused: the
        host knows no LED for it. */
    Result<std::int32_t> ledForKey(char letter) const {
        return run([&]() -> Result<std::int32_t> {
            const std::int32_t led = HexlumeGetLedIdForKeyName(letter);
            if (led == 0) {
                return Result<std::int32_t>::failure(detail::lastError());
            }
            return led;
        });
    }

    /** A boolean property (propertyId has bit 0x1000). Needs protocol 6. */
    Result<bool> boolProperty(std::int32_t deviceIndex, std::int32_t propertyId) const {
        return run([&] {
            bool value = false;
            const bool answered = HexlumeGetBoolPropertyValue(deviceIndex, propertyId, &value);
            return property(answered, value);
        });
    }

    /** An integer property (propertyId has bit 0x2000). Needs protocol 6. */
    Result<std::int32_t> int32Property(std::int32_t deviceIndex, std::int32_t propertyId) const {
        return run([&] {
            std::int32_t value = 0;
            const bool answered = HexlumeGetInt32PropertyValue(deviceIndex, propertyId, &value);
            return property(answered, value);
        });
    }

    // ---- colors -------------------------------------------------------

    /**
     * Sets the colors of the LEDs named, in one request: any contiguous
     * range of LedColor (std::vector, std::array, a C array, an initializer
     * list). Errors: InvalidArgument (empty, a LED id outside 0..1707, the
     * same LED twice), the host's code, Error::Refused.
     */
    template <typename Range, typename = std::enable_if_t<detail::isRangeOf<const Range, LedColor>>>
    Result<void> setColors(const Range& colors) const {
        return setColors(std::data(colors), std::size(colors));
    }
    Result<void> setColors(std::initializer_list<LedColor> colors) const {
        return setColors(colors.begin(), colors.size());
    }

    /**
     * Queues the colors and returns at once; the library's worker sends what
     * was queued within 10 ms in one request. `done` (may be empty) gets the
     * answer on that worker, with no lock held, once per accepted call. An
     * answer of Error::HostUnreachable makes the next call of any Client
     * reconnect first; the colors are not sent again.
     */
    template <typename Range, typename = std::enable_if_t<detail::isRangeOf<const Range, LedColor>>>
    Result<void> setColorsAsync(const Range& colors,
                                std::function<void(Result<void>)> done = {}) const {
        return setColorsAsync(std::data(colors), std::size(colors), std::move(done));
    }
    Result<void> setColorsAsync(std::initializer_list<LedColor> colors,
                                std::function<void(Result<void>)> done = {}) const {
        return setColorsAsync(colors.begin(), colors.size(), std::move(done));
    }

    /**
     * The lit colors of the LEDs named (any contiguous range of int32_t
     * LED ids), in that order, across all devices (protocol 4) or of one
     * device (protocol 5). InvalidArgument also for an unusable reply.
     */
    template <typename Range,
              typename = std::enable_if_t<detail::isRangeOf<const Range, std::int32_t>>>
    Result<std::vector<LedColor>> getColors(const Range& ledIds) const {
        return getColors(-1, std::data(ledIds), std::size(ledIds));
    }
    Result<std::vector<LedColor>> getColors(std::initializer_list<std::int32_t> ledIds) const {
        return getColors(-1, ledIds.begin(), ledIds.size());
    }
    template <typename Range,
              typename = std::enable_if_t<detail::isRangeOf<const Range, std::int32_t>>>
    Result<std::vector<LedColor>> getColors(std::int32_t deviceIndex, const Range& ledIds) const {
        return deviceIndex < 0 ? Result<std::vector<LedColor>>::failure(Error::InvalidArgument)
                               : getColors(deviceIndex, std::data(ledIds), std::size(ledIds));
    }

    /** An empty frame of one device; see Frame. Never fails. */
    Frame frame(std::int32_t deviceIndex) const { return Frame(core_, deviceIndex); }

    /** Sends the library's buffer (every Frame::buffer() since the last
        flush) in one request. Needs protocol 5. */
    Result<void> flush() const {
        return run([] { return detail::outcome(HexlumeSetLedsColorsFlushBuffer()); });
    }

    /** Queues the flush of the library's buffer; `done` as for setColorsAsync. */
    Result<void> flushAsync(std::function<void(Result<void>)> done = {}) const {
        return run([&] {
            return detail::queueAsync(
                [](HexlumeAsyncCallback callback, void* context) {
                    return HexlumeSetLedsColorsFlushBufferAsync(callback, context);
                },
                done);
        });
    }

    // ---- control -------------------------------------------------------

    /**
     * Control of the lighting while the lease lives (see ControlLease).
     * Error::Refused: the host said no (another application holds it).
     */
    Result<ControlLease> requestControl(AccessMode mode = AccessMode::Control) const {
        return run([&]() -> Result<ControlLease> {
            Result<void> taken =
                detail::outcome(HexlumeRequestControl(static_cast<HexlumeAccessMode>(mode)));
            if (!taken) {
                return Result<ControlLease>::failure(taken.error());
            }
            detail::Hub::get().leaseTaken();
            return ControlLease(true);
        });
    }

    /** The priority (0 to 255) of the process's lighting layer; kept and set
        again after a reconnection. Needs protocol 4. */
    Result<void> setLayerPriority(std::int32_t priority) const {
        return run([&]() -> Result<void> {
            Result<void> set = detail::outcome(HexlumeSetLayerPriority(priority));
            if (set) {
                detail::Hub::get().prioritySet(priority);
            }
            return set;
        });
    }

    // ---- notifications -------------------------------------------------

    /**
     * Calls `handler` with every key press until the Subscription goes. On
     * hosts of protocol 11 and later the keys come through the wrapper's
     * event subscription (with the device id), on protocol 4 to 10 through
     * a key-press registration of its own. Handlers run on the library's
     * notification thread, one notification at a time, while the C library
     * holds its notification lock: keep them short; they may call any member
     * and make or destroy Subscriptions. An exception leaving a handler is
     * dropped. After a reconnection each key reaches each handler once.
     */
    Subscription onKey(std::function<void(KeyEvent)> handler) const {
        detail::Hub& hub = detail::Hub::get();
        auto added = hub.add(hub.keys, std::move(handler));
        return Subscription(added, run([&] { return hub.listenForKeys(); }));
    }

    /**
     * Calls `handler` with every event (device plugged or unplugged, key
     * press) until the Subscription goes; needs host protocol 11. The event
     * is a copy. Same thread rules as onKey. The C library has one event
     * callback per process: do not call HexlumeSubscribeForEvents yourself
     * while the wrapper uses it.
     */
    Subscription onEvent(std::function<void(const Event&)> handler) const {
        detail::Hub& hub = detail::Hub::get();
        auto added = hub.add(hub.events, std::function<void(Event)>(std::move(handler)));
        return Subscription(added, run([&] { return hub.listenForEvents(); }));
    }

    /**
     * Calls `handler` when the connection changes: Connected (Client::connect
     * worked), Lost (a call found the host unreachable; once per outage),
     * Reconnected (a later handshake worked and the setup is back),
     * ProtocolTooOld (reconnected, but the host is too old for part of the
     * setup). Runs on the thread whose call noticed, with no lock held,
     * before that call returns; it may call any member.
     */
    Subscription onConnectionChange(std::function<void(ConnectionState)> handler) const {
        detail::Hub& hub = detail::Hub::get();
        return Subscription(hub.add(hub.states, std::move(handler)), Result<void>());
    }

  private:
    explicit Client(std::shared_ptr<const detail::ClientCore> core) : core_(std::move(core)) {}

    template <typename Call>
    auto run(Call&& call) const -> decltype(call()) {
        if (!core_) {
            return decltype(call())::failure(Error::NoHandshake);
        }
        return core_->run(std::forward<Call>(call));
    }

    static Device toDevice(std::int32_t index, const HexlumeDeviceInfo& info) {
        Device device;
        device.index = index;
        device.type = info.type;
        device.model = info.model != nullptr ? info.model : "";
        device.id = info.deviceId;
        device.physicalLayout = info.physicalLayout;
        device.logicalLayout = info.logicalLayout;
        device.capabilities = info.capsMask;
        device.ledCount = info.ledsCount;
        for (std::int32_t c = 0; c < info.channels.channelsCount; ++c) {
            const HexlumeChannelInfo& source = info.channels.channels[c];
            Channel channel;
            channel.totalLedCount = source.totalLedsCount;
            for (std::int32_t d = 0; d < source.devicesCount; ++d) {
                channel.devices.push_back(
                    ChannelDevice{source.devices[d].type, source.devices[d].deviceLedCount});
            }
            device.channels.push_back(std::move(channel));
        }
        return device;
    }

    static Result<std::vector<LedPosition>> toPositions(const HexlumeLedPositions* positions) {
        if (positions == nullptr) {
            return Result<std::vector<LedPosition>>::failure(detail::lastError());
        }
        std::vector<LedPosition> out;
        for (std::int32_t i = 0; i < positions->positionsCount; ++i) {
            const HexlumeLedPosition& p = positions->positions[i];
            out.push_back(LedPosition{p.ledId, p.top, p.left, p.height, p.width});
        }
        return out;
    }

    // The property functions report the host's code beside a value.
    template <typename T>
    static Result<T> property(bool answered, T value) {
        const Error error = detail::lastError();
        if (answered && error == Error::Success) {
            return value;
        }
        return Result<T>::failure(error);
    }

    Result<void> setColors(const LedColor* colors, std::size_t count) const {
        if (!detail::countFits(count)) {
            return Result<void>::failure(Error::InvalidArgument);
        }
        const std::vector<HexlumeLedColor> c = detail::toC(colors, count);
        return run([&] {
            return detail::outcome(
                HexlumeSetLedsColors(static_cast<std::int32_t>(c.size()), c.data()));
        });
    }

    Result<void> setColorsAsync(const LedColor* colors, std::size_t count,
                                std::function<void(Result<void>)> done) const {
        if (!detail::countFits(count)) {
            return Result<void>::failure(Error::InvalidArgument);
        }
        const std::vector<HexlumeLedColor> c = detail::toC(colors, count);
        return run([&] {
            return detail::queueAsync(
                [&](HexlumeAsyncCallback callback, void* context) {
                    return HexlumeSetLedsColorsAsync(static_cast<std::int32_t>(c.size()), c.data(),
                                                     callback, context);
                },
                done);
        });
    }

    Result<std::vector<LedColor>> getColors(std::int32_t deviceIndex, const std::int32_t* ledIds,
                                            std::size_t count) const {
        if (!detail::countFits(count)) {
            return Result<std::vector<LedColor>>::failure(Error::InvalidArgument);
        }
        return run([&]() -> Result<std::vector<LedColor>> {
            std::vector<HexlumeLedColor> c(count, HexlumeLedColor{0, 0, 0, 0});
            for (std::size_t i = 0; i < count; ++i) {
                c[i].ledId = ledIds[i];
            }
            const auto n = static_cast<std::int32_t>(count);
            const bool read = deviceIndex < 0
                                  ? HexlumeGetLedsColors(n, c.data())
                                  : HexlumeGetLedsColorsByDeviceIndex(deviceIndex, n, c.data());
            if (!read) {
                return Result<std::vector<LedColor>>::failure(detail::lastError());
            }
            std::vector<LedColor> out;
            for (const HexlumeLedColor& led : c) {
                out.push_back(LedColor{led.ledId, Color{static_cast<std::uint8_t>(led.r),
                                                        static_cast<std::uint8_t>(led.g),
                                                        static_cast<std::uint8_t>(led.b)}});
            }
            return out;
        });
    }

    std::shared_ptr<const detail::ClientCore> core_;
};

}  // namespace hexlume

#endif  // HEXLUME_CLIENT_HPP
