// SPDX-License-Identifier: MIT
// The calls a lock's wait makes, counted: the test executable that links
// lock_call_injection.cpp defines flock, nanosleep and clock_nanosleep
// itself, and the library under test, which takes them from the C library
// by their dynamic symbols, binds to those definitions. Each does what the
// C library's does (the sleeps through ppoll, which is not interposed);
// while armed, it counts, and a hook set for the next flock runs right
// before it: a test can change the file between a lock's open and its
// flock, which it could not time from outside.
#ifndef VELK_LOCK_CALL_INJECTION_H
#define VELK_LOCK_CALL_INJECTION_H

#include <functional>

namespace lockcalls {

// From now on flock and the sleeps are counted, from 0.
void arm();
// Counting stops; the counts stay readable; a hook not run yet is dropped.
void disarm();
int flockCalls();
int sleepCalls();
// Runs `hook` once, right before a flock (armed or not): the next one, or
// the one after `skipped` more.
void beforeNextFlock(std::function<void()> hook, int skipped = 0);

}  // namespace lockcalls

#endif  // VELK_LOCK_CALL_INJECTION_H
