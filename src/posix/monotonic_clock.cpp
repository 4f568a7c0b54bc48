// SPDX-License-Identifier: MIT
#include "posix/monotonic_clock.h"

#include <ctime>

namespace VELKIndexUtils::posix {

double secondsNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanoseconds become the fraction: tv_sec 5 and tv_nsec 250000000 give 5.25.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace VELKIndexUtils::posix
