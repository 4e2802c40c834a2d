// Per-call durations of one benchmark run, for medians, spread and tails.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace sdk::bench {

inline std::chrono::steady_clock::time_point now() {
    return std::chrono::steady_clock::now();
}

inline double microsecondsBetween(std::chrono::steady_clock::time_point from,
                                  std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

class Samples {
  public:
    explicit Samples(std::size_t expected = 1 << 16) { values.reserve(expected); }
    void add(double value) { values.push_back(value); }
    std::size_t size() const { return values.size(); }
    // The value below which the fraction `q` of the samples lie (nearest
    // rank); 0 without samples.
    double quantile(double q);

  private:
    std::vector<double> values;
};

}  // namespace sdk::bench
