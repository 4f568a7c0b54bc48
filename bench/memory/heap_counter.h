// SPDX-License-Identifier: MIT
// Counts the bytes that malloc has handed out in this process, and their
// high-water mark, by wrapping the C allocator (memory/heap_counter.cpp is
// linked into the memory measurement only). Everything allocates through it:
// jsoncpp's strings, operator new, the standard streams.
#ifndef VELK_BENCH_HEAP_COUNTER_H
#define VELK_BENCH_HEAP_COUNTER_H

#include <cstddef>

namespace heapcounter {

std::size_t bytesInUse();
std::size_t peakBytes();
// Starts a new high-water mark at the bytes in use now.
void resetPeak();

// The most that `run` had in use at once beyond what was in use before it.
template <typename Run>
std::size_t peakDuring(Run run)
{
    const std::size_t before = bytesInUse();
    resetPeak();
    run();
    return peakBytes() - before;
}

}  // namespace heapcounter

#endif  // VELK_BENCH_HEAP_COUNTER_H
