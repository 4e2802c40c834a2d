// Polls `predicate` until it holds or `limit` passes; true when it held.
// For what another thread makes true at a time nobody can name.
#pragma once

#include <chrono>
#include <thread>

namespace sdk::test {

template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace sdk::test
