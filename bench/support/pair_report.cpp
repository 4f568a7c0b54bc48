/*
 * Turns the results of a benchmark run into a table of comparisons. addComparison() collects the
 * comparisons, which have to be registered before runAndReport() prints. During the run
 * MedianReporter files times and counters by benchmark name; afterwards rowOf() looks up the one
 * or two names of each comparison and works out its ratio. Names are the only link between the
 * two, so a misspelt one just leaves its row out.
 */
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
    // A local static exists from the first call on, so comparisons may be added during static
    // initialization, whatever the order of the source files.
    static std::vector<Comparison> all;
    return all;
}

// Sorts its own copy and needs at least one value. 4, 1 and 3 give 3; an even count gives the mean
// of the middle two.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

std::string formatSeconds(double seconds)
{
    char text[32];
    // Tested from the largest unit down: 0.00025 s misses the first two limits and prints as "250
    // us".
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
    // "%.0f" avoids the exponent that "%.3g" would use from 1000 on: 2500 prints as "2500x", not
    // "2.5e+03x".
    std::snprintf(text, sizeof text, ratio >= 100 ? "%.0fx" : "%.3gx", ratio);
    return text;
}

std::string formatTarget(const Comparison& c)
{
    char text[32];
    switch (c.target) {
        // "%g" drops trailing zeros, so a limit of 2.0 reads "<= 2x".
        case Target::AtMost: std::snprintf(text, sizeof text, "<= %gx", c.limit); return text;
        case Target::AtLeast: std::snprintf(text, sizeof text, ">= %gx", c.limit); return text;
        case Target::None: break;
    }
    return "-";
}

std::string verdict(const Comparison& c, double ratio)
{
    // Judges the unrounded ratio: 1.5004 against "at most 1.5" is shown as "1.5x" and still is
    // "NOT met". The limit itself counts as met.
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

// Takes the median of the time and of each counter separately, so the results may come from
// different runs. A counter that some runs lack is taken over those that have it. `runs` must not
// be empty, which figuresOf() checks.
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
            // Its time means nothing, so it is kept out of the medians; the flag still makes the
            // process return 1.
            if (run.error_occurred) {
                failed_ = true;
                continue;
            }
            // The registered name, without the suffixes of the run's options
            // ("real_time", "manual_time", "repeats:3").
            const std::string name = run.run_name.function_name +
                                     (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            Figures figures;
            // The adjusted time is per iteration in the run's own unit, and the multiplier is that
            // unit's count per second: 2.5 ms / 1000 = 0.0025 s. In seconds, benchmarks with
            // different units can be divided by each other.
            figures.seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [counter, value] : run.counters) {
                figures.counters[counter] = value.value;
            }
            if (run.run_type == Run::RT_Aggregate) {
                // Mean, stddev and the like are passed over, and must not land among the single
                // runs.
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
        // The library's own median goes first; the single runs count only where it is absent.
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

// Nothing when a side did not run: left out by a filter (a benchmark that
// fails ends the process or is reported as failed).
std::optional<Row> rowOf(const MedianReporter& reporter, const Comparison& c)
{
    Figures top;
    if (!reporter.figuresOf(c.numerator, top)) {
        return std::nullopt;
    }
    // Both sides were timed within the one benchmark, so the denominator is just a label here and
    // is not looked up. A counter that is absent reads as 0 through operator[], so `paired`
    // belongs only on benchmarks that set all three.
    if (c.paired) {
        return Row{top.counters[benchsupport::kSubjectSeconds],
                   top.counters[benchsupport::kReferenceSeconds],
                   top.counters[benchsupport::kRatio]};
    }
    Figures bottom;
    // A denominator without a positive time gives no row, rather than a division by zero.
    if (!reporter.figuresOf(c.denominator, bottom) || bottom.seconds <= 0) {
        return std::nullopt;
    }
    // For example 0.003 s over 0.002 s gives a ratio of 1.5.
    return Row{top.seconds, bottom.seconds, top.seconds / bottom.seconds};
}

// Markdown, so that the table can go into the README as it is. Without
// times, where they mean nothing (under emulation): ratios only.
void printComparisons(const MedianReporter& reporter, const std::string& title, bool withTimes)
{
    auto time = [withTimes](double seconds) { return withTimes ? formatSeconds(seconds) : "-"; };
    std::cout << "\n### " << title << (withTimes ? " (medians of this run)" : " (ratios only)")
              << "\n\n"
              << "| figure | median | against | its median | ratio | target | |\n"
              << "|---|---|---|---|---|---|---|\n";
    for (const Comparison& c : comparisons()) {
        // Comparisons without a row are left out silently, so a filtered run prints a shorter
        // table.
        if (const auto row = rowOf(reporter, c)) {
            std::cout << "| " << c.figure << " | " << time(row->subject) << " | " << c.denominator
                      << " | " << time(row->reference) << " | " << formatRatio(row->ratio) << " | "
                      << formatTarget(c) << " | " << verdict(c, row->ratio) << " |\n";
        }
    }
    std::cout << std::flush;
}

// Takes this program's own flag out of the arguments; true when it was there.
bool takeFlag(int& argc, char** argv, const std::string& flag)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == flag) {
            // The range ends one past argc to carry along the null pointer that closes argv. Only
            // the first occurrence of the flag is removed.
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            return true;
        }
    }
    return false;
}

}  // namespace

void addComparison(const Comparison& comparison)
{
    comparisons().push_back(comparison);
}

int runAndReport(int argc, char** argv, const std::string& title)
{
    // Has to come before ReportUnrecognizedArguments(), which would count this flag as unknown and
    // stop the run.
    const bool ratiosOnly = takeFlag(argc, argv, kRatiosOnlyFlag);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Printed only after all runs, since a comparison may need two benchmarks and their medians
    // are complete only then.
    printComparisons(reporter, title, !ratiosOnly);
    return reporter.failed() ? 1 : 0;
}

}  // namespace benchreport
