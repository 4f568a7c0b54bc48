#include "support/pair_report.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "support/paired_run.h"

namespace benchreport {

namespace {

std::vector<Comparison>& comparisons()
{
    static std::vector<Comparison> all;
    return all;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

std::string formatSeconds(double seconds)
{
    char text[32];
    if (seconds >= 1.0) {
        std::snprintf(text, sizeof text, "%.3g s", seconds);
    } else if (seconds >= 1e-3) {
        std::snprintf(text, sizeof text, "%.3g ms", seconds * 1e3);
    } else if (seconds >= 1e-6) {
        std::snprintf(text, sizeof text, "%.3g us", seconds * 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.3g ns", seconds * 1e9);
    }
    return text;
}

std::string formatRatio(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, ratio >= 100 ? "%.0fx" : "%.3gx", ratio);
    return text;
}

std::string formatTarget(const Comparison& c)
{
    char text[32];
    switch (c.target) {
        case Target::AtMost: std::snprintf(text, sizeof text, "<= %gx", c.limit); return text;
        case Target::AtLeast: std::snprintf(text, sizeof text, ">= %gx", c.limit); return text;
        case Target::None: break;
    }
    return "-";
}

std::string verdict(const Comparison& c, double ratio)
{
    switch (c.target) {
        case Target::AtMost: return ratio <= c.limit ? "met" : "NOT met";
        case Target::AtLeast: return ratio >= c.limit ? "met" : "NOT met";
        case Target::None: break;
    }
    return "-";
}

// What one benchmark measured: real seconds per iteration and its counters.
struct Figures {
    double seconds = 0;
    std::map<std::string, double> counters;
};

Figures medianOf(const std::vector<Figures>& runs)
{
    Figures result;
    std::vector<double> seconds;
    std::map<std::string, std::vector<double>> counters;
    for (const Figures& run : runs) {
        seconds.push_back(run.seconds);
        for (const auto& [name, value] : run.counters) {
            counters[name].push_back(value);
        }
    }
    result.seconds = median(seconds);
    for (const auto& [name, values] : counters) {
        result.counters[name] = median(values);
    }
    return result;
}

// The console output as usual, plus the median of every benchmark: the
// aggregate "median" when there were repetitions, the median of the single
// runs otherwise.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: logs and pipes get plain text.
    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed_ = true;
                continue;
            }
            // The registered name, without the suffixes of the run's options
            // ("real_time", "manual_time", "repeats:3").
            const std::string name = run.run_name.function_name +
                                     (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            Figures figures;
            figures.seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [counter, value] : run.counters) {
                figures.counters[counter] = value.value;
            }
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    medians_[name] = figures;
                }
            } else {
                singles_[name].push_back(figures);
            }
        }
    }

    bool failed() const { return failed_; }

    bool figuresOf(const std::string& name, Figures& figures) const
    {
        if (auto it = medians_.find(name); it != medians_.end()) {
            figures = it->second;
            return true;
        }
        if (auto it = singles_.find(name); it != singles_.end() && !it->second.empty()) {
            figures = medianOf(it->second);
            return true;
        }
        return false;
    }

private:
    std::map<std::string, Figures> medians_;
    std::map<std::string, std::vector<Figures>> singles_;
    bool failed_ = false;
};

struct Row {
    double subject = 0;
    double reference = 0;
    double ratio = 0;
};

// Nothing when neither side ran (left out by a filter); false when only
// one did.
std::optional<bool> rowOf(const MedianReporter& reporter, const Comparison& c, Row& row)
{
    Figures top;
    const bool haveTop = reporter.figuresOf(c.numerator, top);
    if (c.paired) {
        if (!haveTop) {
            return std::nullopt;
        }
        row = {top.counters[benchsupport::kSubjectSeconds],
               top.counters[benchsupport::kReferenceSeconds], top.counters[benchsupport::kRatio]};
        return row.ratio > 0;
    }
    Figures bottom;
    const bool haveBottom = reporter.figuresOf(c.denominator, bottom);
    if (!haveTop && !haveBottom) {
        return std::nullopt;
    }
    if (!haveTop || !haveBottom || bottom.seconds <= 0) {
        return false;
    }
    row = {top.seconds, bottom.seconds, top.seconds / bottom.seconds};
    return true;
}

// Markdown, so that the table can go into the README as it is.
bool printComparisons(const MedianReporter& reporter, const std::string& title)
{
    bool complete = true;
    std::cout << "\n### " << title << " (medians of this run)\n\n"
              << "| figure | median | against | its median | ratio | target | |\n"
              << "|---|---|---|---|---|---|---|\n";
    for (const Comparison& c : comparisons()) {
        Row row;
        const auto found = rowOf(reporter, c, row);
        if (!found) {
            continue;
        }
        if (!*found) {
            std::cout << "| " << c.figure << " | missing: " << c.numerator << " or "
                      << c.denominator << " did not run | | | | | |\n";
            complete = false;
            continue;
        }
        std::cout << "| " << c.figure << " | " << formatSeconds(row.subject) << " | "
                  << c.denominator << " | " << formatSeconds(row.reference) << " | "
                  << formatRatio(row.ratio) << " | " << formatTarget(c) << " | "
                  << verdict(c, row.ratio) << " |\n";
    }
    std::cout << std::flush;
    return complete;
}

}  // namespace

void addComparison(const Comparison& comparison)
{
    comparisons().push_back(comparison);
}

int runAndReport(int argc, char** argv, const std::string& title)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const bool complete = printComparisons(reporter, title);
    return reporter.failed() || !complete ? 1 : 0;
}

}  // namespace benchreport
