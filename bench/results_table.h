// Collects the counters of every finished run and prints the one summary
// table: what was measured, this library, the reference, their ratio, the
// target and whether it holds.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace sdk::bench {

// Passes everything on to the console and keeps each benchmark's counters;
// with repetitions, the median of the repetitions.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;

    struct Result {
        bool failed = false;
        bool fromMedian = false;
        std::map<std::string, double> counters;
    };
    const std::map<std::string, Result>& results() const { return collected; }

  private:
    std::map<std::string, Result> collected;
};

// Prints the table to stdout; false when a target that was measured missed.
bool printResultsTable(const std::map<std::string, CollectingReporter::Result>& results);

}  // namespace sdk::bench
