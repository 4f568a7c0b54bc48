// A benchmark that times the library and its floor in turns, one call of
// each per iteration, so that a load that comes and goes on a shared machine
// falls on both alike. The sides swap order every iteration. The figure of
// the benchmark is the subject's time; the counters carry both sides'
// seconds per call and their ratio, whose median over the repetitions is
// the ratio reported.
#ifndef VELK_BENCH_PAIRED_RUN_H
#define VELK_BENCH_PAIRED_RUN_H

#include <functional>

#include <benchmark/benchmark.h>

namespace benchsupport {

inline constexpr char kSubjectSeconds[] = "subject_s";
inline constexpr char kReferenceSeconds[] = "reference_s";
inline constexpr char kRatio[] = "ratio";

struct PairedSide {
    std::function<void()> prepare;  // untimed, before each call; may be empty
    std::function<void()> run;      // the timed call
};

void runPaired(benchmark::State& state, const PairedSide& subject, const PairedSide& reference);

// Registers a paired benchmark: manual time (the subject's), in `unit`.
benchmark::internal::Benchmark* registerPaired(const std::string& name,
                                               std::function<void(benchmark::State&)> body,
                                               benchmark::TimeUnit unit);

}  // namespace benchsupport

#endif  // VELK_BENCH_PAIRED_RUN_H
