/*
 * Gathers counters while the benchmarks run, then condenses them to medians and compares these
 * with targets. ReportRuns fills a map by benchmark name, and printResultsTable looks its rows up
 * in such a map, so it belongs after the runs. A missing counter travels as NaN: it prints as "-"
 * and fails any comparison with a target. Progress and errors go to stderr, which keeps stdout for
 * the table.
 */
#include "bench/results_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sdk::bench {

bool CollectingReporter::ReportContext(const Context&) {
    // True lets the benchmarks go ahead; false would stop them before the first run.
    return true;
}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // Aggregate runs such as mean and deviation are passed over, since they would count as
        // extra repetitions.
        if (run.run_type != Run::RT_Iteration) {
            continue;
        }
        // The function name lacks suffixes such as the iteration count, so all repetitions share
        // one entry and a row can name the benchmark as it was registered.
        Result& result = collected[run.run_name.function_name];
        if (run.error_occurred) {
            std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(),
                         run.error_message.c_str());
            // One failed repetition marks the whole benchmark, and its row shows FAILED even if
            // others succeeded.
            result.failed = true;
            continue;
        }
        std::fprintf(stderr, "%s:", run.benchmark_name().c_str());
        std::map<std::string, double> counters;
        for (const auto& counter : run.counters) {
            std::fprintf(stderr, " %s %.4g", counter.first.c_str(), counter.second.value);
            counters[counter.first] = counter.second.value;
        }
        std::fprintf(stderr, "\n");
        result.repetitions.push_back(std::move(counters));
    }
}

namespace {

// The values of counter `name` over the repetitions, sorted.
std::vector<double> valuesOf(const CollectingReporter::Result& result, const std::string& name) {
    std::vector<double> values;
    for (const auto& repetition : result.repetitions) {
        auto found = repetition.find(name);
        // A repetition without the counter is left out rather than counted as zero, so the result
        // can be shorter than the list of repetitions.
        if (found != repetition.end()) {
            values.push_back(found->second);
        }
    }
    std::sort(values.begin(), values.end());
    return values;
}

// Expects sorted input. For 1, 2, 3, 4 the middle index is 2, and the mean of elements 1 and 2
// gives 2.5; an odd count takes the middle element itself.
double medianOf(const std::vector<double>& sorted) {
    if (sorted.empty()) {
        return NAN;
    }
    const std::size_t middle = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

double median(const CollectingReporter::Result& result, const char* name) {
    return name == nullptr ? NAN : medianOf(valuesOf(result, name));
}

// Times keep two decimals and other units none: 12.3 gives "12.30 us", 68000 gives "68000 B".
std::string formatValue(double value, const char* unit) {
    if (std::isnan(value)) {
        return "-";
    }
    char text[64];
    if (std::string(unit) == "us") {
        std::snprintf(text, sizeof text, "%.2f us", value);
    } else {
        std::snprintf(text, sizeof text, "%.0f %s", value, unit);
    }
    return text;
}

// "p25-p75" of a median counter, "-" for any other.
std::string quartiles(const CollectingReporter::Result& result, const char* name) {
    if (name == nullptr) {
        return "-";
    }
    const std::string counter(name);
    // The length test comes first because the subtraction would wrap around for a name shorter
    // than the suffix.
    if (counter.size() < 4 || counter.compare(counter.size() - 4, 4, "_p50") != 0) {
        return "-";
    }
    const std::string stem = counter.substr(0, counter.size() - 4);
    // "ref_p50" leads to "ref_p25" and "ref_p75". Each is itself a median over the repetitions,
    // not a quartile of the medians.
    const double low = median(result, (stem + "_p25").c_str());
    const double high = median(result, (stem + "_p75").c_str());
    if (std::isnan(low) || std::isnan(high)) {
        return "-";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.1f-%.1f", low, high);
    return text;
}

std::string targetText(const Row& row) {
    char text[64];
    switch (row.check) {
        case Check::RatioAtMost:
            std::snprintf(text, sizeof text, "<= %.2fx", row.high);
            return text;
        case Check::ValueAtMost:
            std::snprintf(text, sizeof text, "<= %.2g %s", row.high, row.unit);
            return text;
        case Check::ValueWithin:
            std::snprintf(text, sizeof text, "%.0f to %.0f %s", row.low, row.high, row.unit);
            return text;
        case Check::None:
            break;
    }
    return "-";
}

// Comparisons with NaN are false, so a row with a target but no value misses it. A row without a
// target passes.
bool holds(const Row& row, double library, double ratio) {
    switch (row.check) {
        case Check::RatioAtMost:
            return ratio <= row.high;
        case Check::ValueAtMost:
            return library <= row.high;
        case Check::ValueWithin:
            return library >= row.low && library <= row.high;
        case Check::None:
            break;
    }
    return true;
}

// Shared by the heading and both kinds of row to keep the columns aligned. It takes nine strings,
// so numbers must be turned into text first.
const char kFormat[] = "%-42s %11s %12s %11s %12s %7s %12s %12s %5s\n";

}  // namespace

bool printResultsTable(const char* title, const std::vector<Row>& rows,
                       const std::map<std::string, CollectingReporter::Result>& results) {
    bool allHold = true;
    std::printf("\n%s\n", title);
    std::printf(kFormat, "measured", "library", "lib p25-p75", "floor/ref", "ref p25-p75", "ratio",
                "ratio range", "target", "holds");
    std::printf("%s\n", std::string(134, '-').c_str());
    for (const Row& row : rows) {
        auto found = results.find(row.benchmark);
        const bool measured = row.check != Check::None;
        if (found == results.end() || found->second.failed || found->second.repetitions.empty()) {
            const bool ran = found != results.end();
            std::printf(kFormat, row.what, ran ? "FAILED" : "not run", "", "", "", "", "",
                        targetText(row).c_str(), ran && measured ? "NO" : "-");
            // A benchmark that was not run leaves the verdict alone, as when a filter excludes it;
            // one that failed spoils it if its row has a target.
            allHold = allHold && !(ran && measured);
            continue;
        }
        const CollectingReporter::Result& result = found->second;
        const double library = median(result, row.library);
        const double reference = median(result, row.reference);
        double ratio = NAN;
        std::string range = "-";
        if (row.ratio != nullptr) {
            // Medians of 12 and 8 give 1.50. When either side is missing or the reference is not
            // above zero, the median of the ratio counter stands in.
            ratio = !std::isnan(library) && reference > 0 ? library / reference
                                                          : median(result, row.ratio);
            const std::vector<double> ratios = valuesOf(result, row.ratio);
            if (!ratios.empty()) {
                char text[48];
                // The list is sorted, so its ends are the lowest and highest ratio. They come from
                // single repetitions and need not lie evenly around the ratio of medians.
                std::snprintf(text, sizeof text, "%.2f-%.2f", ratios.front(), ratios.back());
                range = text;
            }
        }
        const bool ok = holds(row, library, ratio);
        // Every row is still printed after a miss, and one miss is enough to make the result
        // false.
        allHold = allHold && ok;
        char ratioText[32] = "-";
        if (!std::isnan(ratio)) {
            std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
        }
        std::printf(kFormat, row.what, formatValue(library, row.unit).c_str(),
                    quartiles(result, row.library).c_str(),
                    formatValue(reference, row.unit).c_str(),
                    quartiles(result, row.reference).c_str(), ratioText, range.c_str(),
                    targetText(row).c_str(), measured ? (ok ? "yes" : "NO") : "-");
    }
    return allHold;
}

}  // namespace sdk::bench
