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

// The second the clock stands at, or 0 while it runs.
time_t& frozenAt()
{
    static time_t second = 0;
    return second;
}

}  // namespace

namespace testclock {

void advance(time_t seconds)
{
    offset() += seconds;
}

void freeze()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    frozenAt() = now.tv_sec;
}

void reset()
{
    offset() = 0;
    frozenAt() = 0;
}

}  // namespace testclock

// The real wall clock, moved by the offset.
extern "C" time_t time(time_t* out)
{
    timespec now{};
    if (frozenAt() != 0) {
        now.tv_sec = frozenAt();
    } else {
        clock_gettime(CLOCK_REALTIME, &now);
    }
    const time_t moved = now.tv_sec + offset();
    if (out != nullptr) {
        *out = moved;
    }
    return moved;
}
