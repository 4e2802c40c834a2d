// One device's colors gathered before they are sent. Internal: use
// include/hexlume.hpp.
#ifndef HEXLUME_FRAME_HPP
#define HEXLUME_FRAME_HPP

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hexlume.h"
#include "hexlume/core.hpp"
#include "hexlume/result.hpp"
#include "hexlume/types.hpp"

namespace hexlume {

class Client;

/**
 * The colors of one device for the next picture, kept by value in the
 * frame: set() changes nothing on the host until flush(). The colors stay
 * after a flush, so an animation changes what moves and flushes again.
 * The library's buffer behind buffer() and flush() is one per process,
 * shared by every device: flush() sends it whole, this frame and any frame
 * buffered before, in one request. A frame is used from one thread at a
 * time; frames of other devices may be used from other threads. It keeps
 * its Client's options (not the Client) and may outlive it.
 * Needs host protocol 5 (Error::ProtocolMismatch below).
 */
class Frame {
  public:
    std::int32_t deviceIndex() const noexcept { return device_; }

    /** The color of one LED; a later color for the same LED replaces it. */
    void set(std::int32_t ledId, Color color) {
        auto [place, added] = slots_.try_emplace(ledId, colors_.size());
        if (added) {
            colors_.push_back(LedColor{ledId, color});
        } else {
            colors_[place->second].color = color;
        }
    }
    void clear() {
        colors_.clear();
        slots_.clear();
    }
    /** In the order the LEDs were first set. */
    const std::vector<LedColor>& colors() const noexcept { return colors_; }

    /**
     * Puts the frame into the library's buffer without sending it; the next
     * flush() of any frame or Client::flush() sends it. Errors: NoHandshake
     * (a moved-from Client's frame), ProtocolMismatch, InvalidArgument (the
     * device index, an empty frame, a LED id outside 0..1707). Not retried:
     * nothing travels.
     */
    Result<void> buffer() const {
        if (!core_) {
            return detail::noClient<void>();
        }
        return bufferNow();
    }

    /**
     * Buffers the frame and sends the whole buffer in one request. Errors:
     * those of buffer() and HexlumeSetLedsColorsFlushBuffer (the host's
     * code, Error::Refused). The library empties its buffer also when the
     * request fails; a retry after reconnection buffers this frame again,
     * not frames buffered before it. An empty frame just sends the buffer.
     */
    Result<void> flush() const {
        if (!core_) {
            return detail::noClient<void>();
        }
        return core_->run([&]() -> Result<void> {
            if (!colors_.empty()) {
                Result<void> buffered = bufferNow();
                if (!buffered) {
                    return buffered;
                }
            }
            return detail::outcome(HexlumeSetLedsColorsFlushBuffer());
        });
    }

    /**
     * Buffers the frame and queues the buffer's flush; returns at once.
     * `done` (may be empty) gets the host's answer on the library's flush
     * worker, with no lock held; it may call anything. Errors of the queueing:
     * those of buffer(). An answer of Error::HostUnreachable makes the next
     * call of any Client reconnect first (with reconnection on); the flush
     * itself is not sent again.
     */
    Result<void> flushAsync(std::function<void(Result<void>)> done = {}) const {
        if (!core_) {
            return detail::noClient<void>();
        }
        return core_->run([&]() -> Result<void> {
            if (!colors_.empty()) {
                Result<void> buffered = bufferNow();
                if (!buffered) {
                    return buffered;
                }
            }
            return detail::queueAsync(
                [](HexlumeAsyncCallback callback, void* context) {
                    return HexlumeSetLedsColorsFlushBufferAsync(callback, context);
                },
                done);
        });
    }

  private:
    friend class Client;
    Frame(std::shared_ptr<const detail::ClientCore> core, std::int32_t device)
        : core_(std::move(core)), device_(device) {}

    Result<void> bufferNow() const {
        if (!detail::countFits(colors_.size())) {
            return Result<void>::failure(Error::InvalidArgument);
        }
        std::vector<HexlumeLedColor> colors = detail::toC(colors_.data(), colors_.size());
        // On success the C library leaves the last error as it was.
        if (HexlumeSetLedsColorsBufferByDeviceIndex(
                device_, static_cast<std::int32_t>(colors.size()), colors.data())) {
            return {};
        }
        return Result<void>::failure(detail::lastError());
    }

    std::shared_ptr<const detail::ClientCore> core_;
    std::int32_t device_ = 0;
    std::vector<LedColor> colors_;
    std::unordered_map<std::int32_t, std::size_t> slots_;
};

}  // namespace hexlume

#endif  // HEXLUME_FRAME_HPP
