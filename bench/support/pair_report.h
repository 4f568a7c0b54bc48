// Figures that compare two benchmarks of the same run: the library against
// its baseline or floor, or one size against another. The reporter keeps the
// median of every benchmark and, at the end of the run, prints each
// comparison with its target as a table.
#ifndef VELK_BENCH_PAIR_REPORT_H
#define VELK_BENCH_PAIR_REPORT_H

#include <string>

namespace benchreport {

enum class Target {
    None,     // reported only
    AtMost,   // ratio must not exceed the limit
    AtLeast,  // ratio must reach the limit
};

// Unpaired: ratio = median(numerator) / median(denominator), both benchmark
// names as registered (without the aggregate suffix).
// Paired: numerator is a benchmark run with benchsupport::runPaired, and
// denominator names its reference side; the ratio is the median of the
// ratios of its repetitions.
struct Comparison {
    std::string figure;
    std::string numerator;
    std::string denominator;
    Target target = Target::None;
    double limit = 0.0;
    bool paired = false;
};

void addComparison(const Comparison& comparison);

// Leaves the times out of the comparison table: ratios only, for runs under
// emulation, where times mean nothing.
inline constexpr char kRatiosOnlyFlag[] = "--velk_ratios_only";

// Runs every registered benchmark with the command-line flags (Google
// Benchmark's, and kRatiosOnlyFlag) and prints the table of the comparisons
// whose benchmarks ran. Returns the process exit code: 0, or 1 when a
// benchmark failed (a missed target does not fail the run: it is reported
// as such).
int runAndReport(int argc, char** argv, const std::string& title);

}  // namespace benchreport

#endif  // VELK_BENCH_PAIR_REPORT_H
