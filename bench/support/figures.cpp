// SPDX-License-Identifier: MIT
#include "support/figures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

#include <unistd.h>

namespace benchreport {

namespace {

// runPaired() writes the counters under these names and FigureReporter reads them back. A run
// without kRatio is taken as not paired and gets no row.
constexpr char kSubjectSeconds[] = "subject_s";
constexpr char kBaselineSeconds[] = "baseline_s";
constexpr char kRatio[] = "ratio";

std::vector<Figure>& figures()
{
    // Built on first use, so that addFigure() also works from static initializers in other source
    // files. The order of registration is the order of the table's rows.
    static std::vector<Figure> all;
    return all;
}

double timed(const Side& side)
{
    // Stays ahead of the clock's start, so its cost is in no figure. An empty std::function has to
    // be skipped, since calling it throws.
    if (side.prepare) {
        side.prepare();
    }
    const auto start = std::chrono::steady_clock::now();
    side.run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy because sorting reorders it. The values must not be empty: the even branch would
// read before the start. 1, 2, 3 and 10 give (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

std::string formatSeconds(double seconds)
{
    static const std::pair<double, const char*> units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "us"}};
    char text[32];
    // Largest unit first, so the first scale that fits wins: 0.0025 s fails 1, passes 1e-3 and
    // prints "2.5 ms". What is below a microsecond, zero included, falls through to ns.
    for (const auto& [scale, unit] : units) {
        if (seconds >= scale) {
            std::snprintf(text, sizeof text, "%.3g %s", seconds / scale, unit);
            return text;
        }
    }
    std::snprintf(text, sizeof text, "%.3g ns", seconds * 1e9);
    return text;
}

std::string formatRatio(double ratio)
{
    char text[32];
    // From 1000 on, "%.3g" would switch to an exponent: 1234 would print as "1.23e+03x" instead of
    // "1234x". Smaller ratios keep three significant digits, so 1.234 prints as "1.23x".
    std::snprintf(text, sizeof text, ratio >= 100 ? "%.0fx" : "%.3gx", ratio);
    return text;
}

std::string targetOf(const Figure& f, double ratio)
{
    // The text fills two table cells, target and verdict, so each return holds one " | ". AtMost
    // with limit 1.5 and ratio 1.2 gives "<= 1.5x | met"; a ratio equal to the limit is met.
    if (f.target == Target::None) {
        return "context | -";
    }
    const bool atMost = f.target == Target::AtMost;
    char text[64];
    std::snprintf(text, sizeof text, "%s %gx | %s", atMost ? "<=" : ">=", f.limit,
                  (atMost ? ratio <= f.limit : ratio >= f.limit) ? "met" : "NOT met");
    return text;
}

// The three counters of a paired benchmark.
struct Row {
    double subject = 0;
    double baseline = 0;
    double ratio = 0;
};

// Keeps each figure's row: the "median" aggregate when there were
// repetitions, the median of the single runs otherwise.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: logs and pipes get plain text.
    FigureReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Keeps the usual console output; the rest only collects.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // One failed run marks the whole session as failed, whatever the later ones do.
            failed_ = failed_ || run.error_occurred;
            if (run.error_occurred || run.counters.count(kRatio) == 0) {
                continue;
            }
            const Row row{run.counters.at(kSubjectSeconds).value,
                          run.counters.at(kBaselineSeconds).value, run.counters.at(kRatio).value};
            // The bare registered name, without suffixes such as "manual_time", so that it equals
            // Figure::name in rowOf().
            const std::string& name = run.run_name.function_name;
            if (run.run_type != Run::RT_Aggregate) {
                singles_[name].push_back(row);
            } else if (run.aggregate_name == "median") {
                // Other aggregates, such as mean and stddev, are dropped: as single runs they
                // would distort the median.
                medians_[name] = row;
            }
        }
    }

    bool failed() const { return failed_; }

    bool rowOf(const std::string& name, Row& row) const
    {
        if (auto it = medians_.find(name); it != medians_.end()) {
            row = it->second;
            return true;
        }
        auto it = singles_.find(name);
        if (it == singles_.end()) {
            return false;  // left out by a filter
        }
        // Each column gets its own median, so the ratio need not be the quotient of the other two.
        // Subjects 2, 3, 10 over baselines 1, 3, 4 have ratios 2, 1, 2.5: the row shows 3, 3 and
        // 2.
        std::vector<double> sides[3];
        for (const Row& single : it->second) {
            sides[0].push_back(single.subject);
            sides[1].push_back(single.baseline);
            sides[2].push_back(single.ratio);
        }
        row = {median(sides[0]), median(sides[1]), median(sides[2])};
        return true;
    }

private:
    std::map<std::string, Row> medians_;
    std::map<std::string, std::vector<Row>> singles_;
    bool failed_ = false;
};

// Markdown, so that the table can go into the README as it is.
void printFigures(const FigureReporter& reporter, const std::string& title, bool withTimes)
{
    auto time = [withTimes](double seconds) { return withTimes ? formatSeconds(seconds) : "-"; };
    std::cout << "\n### " << title << (withTimes ? " (medians of this run)" : " (ratios only)")
              << "\n\n| figure | median | baseline | its median | ratio | target | |\n"
              << "|---|---|---|---|---|---|---|\n";
    for (const Figure& f : figures()) {
        Row row;
        if (reporter.rowOf(f.name, row)) {
            std::cout << "| " << f.subject << " | " << time(row.subject) << " | " << f.against
                      << " | " << time(row.baseline) << " | " << formatRatio(row.ratio) << " | "
                      << targetOf(f, row.ratio) << " |\n";
        }
    }
    std::cout << std::flush;
}

// Takes this program's own flag out of the arguments; true when it was there.
bool takeFlag(int& argc, char** argv, const std::string& flag)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == flag) {
            // Moves the rest down by one, with the null pointer that ends argv: {prog, flag, x,
            // null} becomes {prog, x, null} and argc drops from 3 to 2.
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            return true;
        }
    }
    return false;
}

}  // namespace

benchmark::internal::Benchmark* addFigure(const Figure& figure, benchmark::TimeUnit unit,
                                          std::function<void(benchmark::State&)> body)
{
    // The name links the two registrations: the reporter files results under it and printFigures()
    // looks them up by it.
    figures().push_back(figure);
    return benchmark::RegisterBenchmark(figure.name.c_str(),
                                        [body](benchmark::State& state) { body(state); })
        ->UseManualTime()
        ->Unit(unit);
}

void runPaired(benchmark::State& state, const Side& subject, const Side& baseline)
{
    double subjectTotal = 0;
    double baselineTotal = 0;
    bool subjectFirst = true;
    for (auto _ : state) {
        // Exactly one of the two baseline calls happens per iteration. The first iteration runs
        // subject, then baseline; the second baseline, then subject. So neither side always
        // profits from what the other left in the caches.
        const double baselineBefore = subjectFirst ? 0 : timed(baseline);
        const double subjectTime = timed(subject);
        baselineTotal += baselineBefore + (subjectFirst ? timed(baseline) : 0);
        subjectTotal += subjectTime;
        // Manual time needs this in every iteration. Only the subject's time is given, so the
        // baseline does not count towards the minimum time that sets the number of iterations.
        state.SetIterationTime(subjectTime);
        subjectFirst = !subjectFirst;
    }
    const auto calls = static_cast<double>(state.iterations());
    // Guards the divisions. Without counters the reporter skips the run, and no row is made from
    // it.
    if (calls > 0 && baselineTotal > 0) {
        state.counters[kSubjectSeconds] = subjectTotal / calls;
        state.counters[kBaselineSeconds] = baselineTotal / calls;
        // A ratio of totals, not a mean of ratios: subject 2 ms and 4 ms over baseline 1 ms and 2
        // ms gives 6 / 3 = 2.
        state.counters[kRatio] = subjectTotal / baselineTotal;
    }
}

int runAndReport(int argc, char** argv, const std::string& title)
{
    // Taken out before Google Benchmark parses the flags, or the check below would reject it as
    // unrecognized and end with 1.
    const bool ratiosOnly = takeFlag(argc, argv, kRatiosOnlyFlag);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printFigures(reporter, title, !ratiosOnly);
    return reporter.failed() ? 1 : 0;
}

}  // namespace benchreport
