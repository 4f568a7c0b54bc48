// SPDX-License-Identifier: MIT
// A wall clock the tests set: the C library's time() is taken over by
// velktestsupport (as syslog is), so that the library under test and the
// test see the same moved clock. Child processes forked from a test keep the
// offset it had then.
#ifndef VELK_TEST_SETTABLE_CLOCK_H
#define VELK_TEST_SETTABLE_CLOCK_H

#include <ctime>

namespace testclock {

// Moves the clock that time() reads forward (or back) by `seconds`.
void advance(time_t seconds);
// Stops the clock where it is now: time() gives that second (moved by
// advance()) until reset(), so that no real second passes between a step
// and the test's look at it.
void freeze();
// Back to the real clock.
void reset();

}  // namespace testclock

#endif  // VELK_TEST_SETTABLE_CLOCK_H
