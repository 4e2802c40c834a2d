#include "bench/results_table.h"

#include <cmath>
#include <cstdio>

namespace sdk::bench {

bool CollectingReporter::ReportContext(const Context&) {
    return true;
}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        Result& result = collected[run.run_name.function_name];
        if (run.error_occurred) {
            std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(),
                         run.error_message.c_str());
            result.failed = true;
            continue;
        }
        if (run.run_type == Run::RT_Iteration) {
            std::fprintf(stderr, "%s:", run.benchmark_name().c_str());
            for (const auto& counter : run.counters) {
                std::fprintf(stderr, " %s %.4g", counter.first.c_str(), counter.second.value);
            }
            std::fprintf(stderr, "\n");
        }
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !median) {
            continue;
        }
        if (result.fromMedian && !median) {
            continue;
        }
        result.fromMedian = median;
        result.counters.clear();
        for (const auto& counter : run.counters) {
            result.counters[counter.first] = counter.second.value;
        }
    }
}

namespace {

enum class Check { None, RatioAtMost, ValueBelow, ValueWithin };

struct Row {
    const char* what;
    const char* benchmark;
    const char* library;  // counter names; null: no such column
    const char* reference;
    const char* ratio;
    const char* unit;
    Check check;
    double low;
    double high;
};

const Row kRows[] = {
    {"SetLedsColors, 1 LED, median", "roundtrip/SetLedsColors/1", "lib_p50", "ref_p50", "ratio_p50",
     "us", Check::None, 0, 0},
    {"SetLedsColors, 1 LED, p99", "roundtrip/SetLedsColors/1", "lib_p99", "ref_p99", "ratio_p99",
     "us", Check::None, 0, 0},
    {"SetLedsColors, 104 LEDs, median", "roundtrip/SetLedsColors/104", "lib_p50", "ref_p50",
     "ratio_p50", "us", Check::RatioAtMost, 0, 1.3},
    {"SetLedsColors, 104 LEDs, p99", "roundtrip/SetLedsColors/104", "lib_p99", "ref_p99",
     "ratio_p99", "us", Check::None, 0, 0},
    {"SetLedsColors, 1707 LEDs, median", "roundtrip/SetLedsColors/1707", "lib_p50", "ref_p50",
     "ratio_p50", "us", Check::RatioAtMost, 0, 1.6},
    {"SetLedsColors, 1707 LEDs, p99", "roundtrip/SetLedsColors/1707", "lib_p99", "ref_p99",
     "ratio_p99", "us", Check::None, 0, 0},
    {"GetLedPositions, 1707 LEDs, median", "roundtrip/GetLedPositions/1707", "lib_p50", "ref_p50",
     "ratio_p50", "us", Check::None, 0, 0},
    {"GetLedPositions, 1707 LEDs, p99", "roundtrip/GetLedPositions/1707", "lib_p99", "ref_p99",
     "ratio_p99", "us", Check::None, 0, 0},
    {"GetDeviceInfo, median", "roundtrip/GetDeviceInfo", "lib_p50", "ref_p50", "ratio_p50", "us",
     Check::None, 0, 0},
    {"GetDeviceInfo, p99", "roundtrip/GetDeviceInfo", "lib_p99", "ref_p99", "ratio_p99", "us",
     Check::None, 0, 0},
    {"JSON read, 1707-position reply", "json/read/positions1707", "lib_p50", "ref_p50", "ratio_p50",
     "us", Check::RatioAtMost, 0, 4},
    {"  same, allocation free (bound)", "json/read/positions1707/freeAllocation", "lib_p50",
     "ref_p50", "ratio_p50", "us", Check::None, 0, 0},
    {"JSON read, device-info reply", "json/read/deviceInfo", "lib_p50", "ref_p50", "ratio_p50",
     "us", Check::RatioAtMost, 0, 4},
    {"JSON write, 1707-LED request", "json/write/request1707", "lib_p50", "ref_p50", "ratio_p50",
     "us", Check::RatioAtMost, 0, 2},
    {"SetLedsColorsAsync 104, caller, median", "async/SetLedsColorsAsync/104", "lib_p50", nullptr,
     nullptr, "us", Check::ValueBelow, 0, 5},
    {"SetLedsColorsAsync 104, caller, p99", "async/SetLedsColorsAsync/104", "lib_p99", nullptr,
     nullptr, "us", Check::None, 0, 0},
    {"SetLedsColorsAsync, calls made", "async/SetLedsColorsAsync/104", "calls_per_s", nullptr,
     nullptr, "/s", Check::None, 0, 0},
    {"SetLedsColorsAsync, requests at host", "async/SetLedsColorsAsync/104", "requests_per_s",
     nullptr, nullptr, "/s", Check::ValueWithin, 90, 101},
    {"Kept per GetDeviceInfo call", "memory/GetDeviceInfo", "lib_bytes", "record_bytes", "ratio",
     "B", Check::None, 0, 0},
    {"Kept per GetLedPositions call (1707)", "memory/GetLedPositions/1707", "lib_bytes",
     "record_bytes", "ratio", "B", Check::None, 0, 0},
};

std::string formatValue(double value, const char* unit) {
    char text[64];
    if (std::string(unit) == "us") {
        std::snprintf(text, sizeof text, "%.2f us", value);
    } else {
        std::snprintf(text, sizeof text, "%.0f %s", value, unit);
    }
    return text;
}

std::string targetText(const Row& row) {
    char text[64];
    switch (row.check) {
        case Check::RatioAtMost:
            std::snprintf(text, sizeof text, "ratio <= %.1f", row.high);
            return text;
        case Check::ValueBelow:
            std::snprintf(text, sizeof text, "< %.0f %s", row.high, row.unit);
            return text;
        case Check::ValueWithin:
            std::snprintf(text, sizeof text, "%.0f to %.0f %s", row.low, row.high, row.unit);
            return text;
        case Check::None:
            break;
    }
    return "-";
}

bool holds(const Row& row, double library, double ratio) {
    switch (row.check) {
        case Check::RatioAtMost:
            return ratio <= row.high;
        case Check::ValueBelow:
            return library < row.high;
        case Check::ValueWithin:
            return library >= row.low && library <= row.high;
        case Check::None:
            break;
    }
    return true;
}

double counter(const CollectingReporter::Result& result, const char* name) {
    if (name == nullptr) {
        return NAN;
    }
    auto found = result.counters.find(name);
    return found != result.counters.end() ? found->second : NAN;
}

}  // namespace

bool printResultsTable(const std::map<std::string, CollectingReporter::Result>& results) {
    bool allHold = true;
    std::printf("\n%-40s %14s %14s %8s %16s %6s\n", "measured", "library", "reference", "ratio",
                "target", "holds");
    std::printf("%s\n", std::string(103, '-').c_str());
    for (const Row& row : kRows) {
        auto found = results.find(row.benchmark);
        if (found == results.end() || found->second.failed) {
            const bool ran = found != results.end();
            std::printf("%-40s %14s %14s %8s %16s %6s\n", row.what, ran ? "FAILED" : "not run", "",
                        "", targetText(row).c_str(), ran && row.check != Check::None ? "NO" : "-");
            if (ran && row.check != Check::None) {
                allHold = false;
            }
            continue;
        }
        const double library = counter(found->second, row.library);
        const double reference = counter(found->second, row.reference);
        const double ratio = counter(found->second, row.ratio);
        const bool ok = holds(row, library, ratio);
        if (!ok) {
            allHold = false;
        }
        char ratioText[32] = "-";
        if (!std::isnan(ratio)) {
            std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
        }
        std::printf(
            "%-40s %14s %14s %8s %16s %6s\n", row.what, formatValue(library, row.unit).c_str(),
            std::isnan(reference) ? "-" : formatValue(reference, row.unit).c_str(), ratioText,
            targetText(row).c_str(), row.check == Check::None ? "-" : (ok ? "yes" : "NO"));
    }
    return allHold;
}

}  // namespace sdk::bench
