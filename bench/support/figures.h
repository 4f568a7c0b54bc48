// SPDX-License-Identifier: MIT
// Every figure of the benchmarks is a pair: the library and its baseline,
// the least work that does the same job, timed in turns within one
// benchmark, so that a load that comes and goes on a shared machine falls
// on both alike. At the end of a run each figure is printed with the median
// of both sides, the median of the runs' ratios and its target.
#ifndef VELK_BENCH_FIGURES_H
#define VELK_BENCH_FIGURES_H

#include <functional>
#include <string>

#include <benchmark/benchmark.h>

namespace benchreport {

enum class Target {
    None,     // context: reported only
    AtMost,   // the ratio must not exceed the limit
    AtLeast,  // the ratio must reach the limit
};

struct Figure {
    std::string name;     // the benchmark's name
    std::string subject;  // what is measured
    std::string against;  // what its baseline does
    Target target = Target::None;
    double limit = 0.0;
};

struct Side {
    std::function<void()> prepare;  // untimed, before each call; may be empty
    std::function<void()> run;      // the timed call
};

// Registers the figure's benchmark (manual time: the subject's, in `unit`)
// and its row in the table; `body` calls runPaired.
benchmark::internal::Benchmark* addFigure(const Figure& figure, benchmark::TimeUnit unit,
                                          std::function<void(benchmark::State&)> body);

// One call of each side per iteration, in turns that swap every iteration.
void runPaired(benchmark::State& state, const Side& subject, const Side& baseline);

// Leaves the times out of the table: ratios only, for runs under emulation.
inline constexpr char kRatiosOnlyFlag[] = "--velk_ratios_only";

// Runs the benchmarks with the command-line flags (Google Benchmark's and
// kRatiosOnlyFlag) and prints the table of the figures that ran. 0, or 1
// when a benchmark failed; a missed target is reported, not failed.
int runAndReport(int argc, char** argv, const std::string& title);

}  // namespace benchreport

#endif  // VELK_BENCH_FIGURES_H
