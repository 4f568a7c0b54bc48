// SPDX-License-Identifier: MIT
#include "support/settable_clock.h"

namespace {

// The tests set it from their one thread; a plain value, since 64-bit
// atomics need a library of their own on 32-bit PowerPC.
time_t& offset()
{
    static time_t seconds = 0;
    return seconds;
}

}  // namespace

namespace testclock {

void advance(time_t seconds)
{
    offset() += seconds;
}

void reset()
{
    offset() = 0;
}

}  // namespace testclock

// The real wall clock, moved by the offset.
extern "C" time_t time(time_t* out)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t moved = now.tv_sec + offset();
    if (out != nullptr) {
        *out = moved;
    }
    return moved;
}
