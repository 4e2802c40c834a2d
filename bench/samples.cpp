/*
 * Selects a nearest-rank quantile by partly reordering the stored samples, without a full sort.
 */
#include "bench/samples.h"

#include <algorithm>
#include <cmath>

namespace sdk::bench {

double Samples::quantile(double q) {
    if (values.empty()) {
        return 0;
    }
    // Ten samples at q = 0.25: ceil(2.5) is rank 3, index 2.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    const std::size_t index = std::min(values.size() - 1, rank == 0 ? 0 : rank - 1);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                     values.end());
    return values[index];
}

}  // namespace sdk::bench
