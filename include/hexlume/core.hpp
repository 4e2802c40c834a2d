// What a Client shares with the Frames and ControlLeases it hands out: its
// options and the call wrapper that reconnects. Internal: use hexlume.hpp.
#ifndef HEXLUME_CORE_HPP
#define HEXLUME_CORE_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "hexlume.h"
#include "hexlume/hub.hpp"
#include "hexlume/result.hpp"
#include "hexlume/types.hpp"

namespace hexlume {
namespace detail {

struct ClientCore {
    explicit ClientCore(Options o) : options(o) {}
    const Options options;

    // Runs `call` (which gives a Result), and with options.reconnect, after
    // Error::HostUnreachable: reconnects, restores, and runs it once more.
    template <typename Call>
    auto run(Call&& call) const -> decltype(call()) {
        Hub& hub = Hub::get();
        if (options.reconnect && hub.takeAsyncLost()) {
            hub.recover(options);
        }
        auto result = call();
        if (result.error() != Error::HostUnreachable || !options.reconnect ||
            !hub.recover(options)) {
            return result;
        }
        return call();
    }
};

template <typename T>
Result<T> noClient() {
    return Result<T>::failure(Error::NoHandshake);
}

// A contiguous range of `Element`: std::data and std::size work on it.
template <typename Range, typename Element, typename = void>
struct IsRangeOf : std::false_type {};
template <typename Range, typename Element>
struct IsRangeOf<Range, Element,
                 std::void_t<decltype(std::data(std::declval<Range&>())),
                             decltype(std::size(std::declval<Range&>()))>>
    : std::is_same<
          std::remove_cv_t<std::remove_pointer_t<decltype(std::data(std::declval<Range&>()))>>,
          Element> {};
template <typename Range, typename Element>
constexpr bool isRangeOf = IsRangeOf<std::remove_reference_t<Range>, Element>::value;

inline std::vector<HexlumeLedColor> toC(const LedColor* colors, std::size_t count) {
    std::vector<HexlumeLedColor> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(HexlumeLedColor{colors[i].ledId, colors[i].color.r, colors[i].color.g,
                                      colors[i].color.b});
    }
    return out;
}

// The C functions take an int32_t count; more is refused as the C library
// refuses a count of 0.
inline bool countFits(std::size_t count) {
    return count > 0 && count <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

using AsyncDone = std::function<void(Result<void>)>;

// Queues one asynchronous C call whose completion calls `done`.
template <typename Queue>
Result<void> queueAsync(Queue&& queue, AsyncDone done) {
    auto context = std::make_unique<AsyncDone>(std::move(done));
    if (!queue(&Hub::asyncTrampoline, static_cast<void*>(context.get()))) {
        return Result<void>::failure(lastError());
    }
    context.release();  // the completion owns it now
    return {};
}

}  // namespace detail
}  // namespace hexlume

#endif  // HEXLUME_CORE_HPP
