// The apply of the memory case, run in a process of its own, with the
// breakdown of where its memory goes printed as a table.
#ifndef VELK_BENCH_MEASURED_APPLY_H
#define VELK_BENCH_MEASURED_APPLY_H

#include <cstddef>

namespace memorycase {

// Both expect the stored list and the album folders in place, run onApply on
// the memory case over the in-memory share service and return the process
// exit code.

// Only the apply, so that the process's peak resident set is the apply's:
// prints the heap and resident set at its peak.
int runMeasuredApply(std::size_t entries);

// The apply, then each of its parts on its own lists: prints the breakdown.
// The parts raise this process's resident set beyond the apply's peak.
int runApplyBreakdown(std::size_t entries);

}  // namespace memorycase

#endif  // VELK_BENCH_MEASURED_APPLY_H
