// SPDX-License-Identifier: MIT
// The resident set of this process as the kernel counts it.
#ifndef VELK_BENCH_PROCESS_MEMORY_H
#define VELK_BENCH_PROCESS_MEMORY_H

#include <cstddef>

namespace processmemory {

// The resident set now (VmRSS) and its high-water mark (VmHWM), in bytes.
std::size_t residentNow();
std::size_t residentPeak();

}  // namespace processmemory

#endif  // VELK_BENCH_PROCESS_MEMORY_H
