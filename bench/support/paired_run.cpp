/*
 * Runs two callables back to back in each benchmark iteration and reports the subject's time as
 * the iteration time. runPaired sets that time itself, so its benchmark must use manual time, as
 * registerPaired arranges. Both totals become counters after the loop.
 */
#include "support/paired_run.h"

#include <chrono>

namespace benchsupport {

namespace {

double timed(const PairedSide& side)
{
    if (side.prepare) {
        // Runs before the clock is first read, so its cost stays out of the result.
        side.prepare();
    }
    const auto start = std::chrono::steady_clock::now();
    side.run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void runPaired(benchmark::State& state, const PairedSide& subject, const PairedSide& reference)
{
    double subjectTotal = 0;
    double referenceTotal = 0;
    bool subjectFirst = true;
    for (auto _ : state) {
        double subjectTime = 0;
        if (subjectFirst) {
            subjectTime = timed(subject);
            referenceTotal += timed(reference);
        } else {
            referenceTotal += timed(reference);
            subjectTime = timed(subject);
        }
        subjectTotal += subjectTime;
        state.SetIterationTime(subjectTime);
        subjectFirst = !subjectFirst;
    }
    const auto calls = static_cast<double>(state.iterations());
    // Keeps both divisions defined; otherwise no counter is set.
    if (calls > 0 && referenceTotal > 0) {
        state.counters[kSubjectSeconds] = subjectTotal / calls;
        state.counters[kReferenceSeconds] = referenceTotal / calls;
        // A ratio of totals, not a mean of ratios: subject 2 and 4 against reference 1 and 3 gives
        // 6/4 = 1.5.
        state.counters[kRatio] = subjectTotal / referenceTotal;
    }
}

benchmark::internal::Benchmark* registerPaired(const std::string& name,
                                               std::function<void(benchmark::State&)> body,
                                               benchmark::TimeUnit unit)
{
    return benchmark::RegisterBenchmark(name.c_str(),
                                        [body](benchmark::State& state) { body(state); })
        ->UseManualTime()
        ->Unit(unit);
}

}  // namespace benchsupport
