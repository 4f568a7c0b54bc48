// SPDX-License-Identifier: MIT
// A descriptor limit that leaves a process only a few free descriptors, for
// the tests of an apply that runs out of them.
#ifndef VELK_RELIABILITY_DESCRIPTOR_LIMIT_H
#define VELK_RELIABILITY_DESCRIPTOR_LIMIT_H

namespace reliability {

// Lowers the soft limit so that exactly `count` descriptor numbers below it
// are free. Descriptors open above it stay usable (a report pipe). False
// when the limit could not be set.
bool leaveFreeDescriptors(int count);

}  // namespace reliability

#endif  // VELK_RELIABILITY_DESCRIPTOR_LIMIT_H
