/*
 * Gives callers no counts: the answer is nullopt, never zeros.
 */
#include "support/process_counts.h"

namespace sdk::test {

std::optional<ProcessCounts> processCounts() {
    return std::nullopt;
}

}  // namespace sdk::test
