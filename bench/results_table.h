// Collects the counters of every finished run and prints the one summary
// table: what was measured, this library, the reference, their ratio, the
// target and whether it holds.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace sdk::bench {

// Keeps each benchmark's counters (with repetitions, the median of the
// repetitions) and shows one progress line per run on stderr.
class CollectingReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context& context) override;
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
