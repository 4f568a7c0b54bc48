// SPDX-License-Identifier: MIT
// The clock that waits and deadlines are measured on.
#ifndef VELK_POSIX_MONOTONIC_CLOCK_H
#define VELK_POSIX_MONOTONIC_CLOCK_H

namespace VELKIndexUtils::posix {

// Seconds on CLOCK_MONOTONIC: only differences mean something, and they do
// not jump when the wall clock is set.
double secondsNow();

}  // namespace VELKIndexUtils::posix

#endif  // VELK_POSIX_MONOTONIC_CLOCK_H
