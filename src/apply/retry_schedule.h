// SPDX-License-Identifier: MIT
// When a folder whose "-A" run was not carried out is tried again, and when
// it is given up: as a mail queue retries a delivery, at growing intervals,
// whatever the platform's runs return, so that a burst of applies never
// repeats a failing folder's runs and a tool that cannot start for a while
// (a volume mounted late at boot) loses no work. Internal: not exported.
#ifndef VELK_RETRY_SCHEDULE_H
#define VELK_RETRY_SCHEDULE_H

#include <ctime>

#include "apply/owed_queue.h"

namespace VELKIndexUtils {

// A folder is given up once its runs have failed for this long...
inline constexpr time_t kGiveUpAfterSeconds = 3 * 24 * 60 * 60;
// ...and at least this often.
inline constexpr int kFewestFailedTries = 3;
// Counts read from a file are clamped to this: no value there can overflow.
inline constexpr int kMostCountedTries = 1000;

// The time the schedule is kept in: the wall clock, since tries are due
// across reboots.
time_t scheduleNow();

// How long after its `failedTries`-th failed try a folder is tried again:
// 1 minute, 10 minutes, 1 hour, then every 6 hours.
time_t retryIntervalAfter(int failedTries);

// Whether the folder's pair may be tried at `now`. A clock set back makes
// it due rather than keep it waiting.
bool tryIsDue(const OwedPair& pair, time_t now);

// Counts a failed try at `now`; true when the folder is given up with it.
// A pair whose first failure is not known (queued by an earlier release)
// counts as failing for long enough.
bool countFailedTry(OwedPair& pair, time_t now);

}  // namespace VELKIndexUtils

#endif  // VELK_RETRY_SCHEDULE_H
