// Collects the counters of every finished run and prints the summary table:
// what was measured, this library, the floor or reference it is measured
// against, their ratio, the target and whether it holds.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace sdk::bench {

// Keeps every repetition's counters of each benchmark and shows one progress
// line per run on stderr.
class CollectingReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;

    struct Result {
        bool failed = false;
        std::vector<std::map<std::string, double>> repetitions;
    };
    const std::map<std::string, Result>& results() const { return collected; }

  private:
    std::map<std::string, Result> collected;
};

enum class Check { None, RatioAtMost, ValueAtMost, ValueWithin };

// One line of the table. `library`, `reference` and `ratio` name counters;
// null: no such column. A counter named X_p50 has its quartiles in X_p25
// and X_p75.
struct Row {
    const char* what;
    const char* benchmark;
    const char* library;
    const char* reference;
    const char* ratio;
    const char* unit;  // "us", "B" or "/s"
    Check check = Check::None;
    double low = 0;
    double high = 0;
};

// Prints `rows` under `title` to stdout. Each figure is the median over the
// repetitions; the ratio is the library's median over the reference's, with
// the lowest and highest ratio of single repetitions beside it. False when a
// target that was measured missed.
bool printResultsTable(const char* title, const std::vector<Row>& rows,
                       const std::map<std::string, CollectingReporter::Result>& results);

}  // namespace sdk::bench
