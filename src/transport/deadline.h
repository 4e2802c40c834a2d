// One time-out spread over several waits: a transfer that moves in pieces
// still ends when its time is up.
#pragma once

#include <chrono>
#include <cstdint>

namespace sdk {

class Deadline {
  public:
    using Clock = std::chrono::steady_clock;

    // 0 or less: no limit.
    explicit Deadline(std::int32_t timeoutMs)
        : limited(timeoutMs > 0),
          end(limited ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point()) {
    }

    bool expired() const { return limited && Clock::now() >= end; }

    // -1 without limit, else the milliseconds left (rounded up, 0 once over).
    std::int32_t remainingMs() const {
        if (!limited) {
            return -1;
        }
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero()) {
            return 0;
        }
        return static_cast<std::int32_t>(
            std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

  private:
    bool limited;
    Clock::time_point end;
};

}  // namespace sdk
