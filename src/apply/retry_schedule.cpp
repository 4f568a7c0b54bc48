// SPDX-License-Identifier: MIT
#include "apply/retry_schedule.h"

namespace VELKIndexUtils {

time_t scheduleNow()
{
    return time(nullptr);
}

time_t retryIntervalAfter(int failedTries)
{
    constexpr time_t kIntervals[] = {60, 10 * 60, 60 * 60};
    constexpr time_t kLongest = 6 * 60 * 60;
    if (failedTries <= 0) {
        return 0;
    }
    const size_t at = static_cast<size_t>(failedTries - 1);
    return at < sizeof(kIntervals) / sizeof(kIntervals[0]) ? kIntervals[at] : kLongest;
}

bool tryIsDue(const OwedPair& pair, time_t now)
{
    if (pair.attempts <= 0 || now < pair.lastTry) {
        return true;
    }
    return now - pair.lastTry >= retryIntervalAfter(pair.attempts);
}

bool countFailedTry(OwedPair& pair, time_t now)
{
    const bool firstKnown = pair.attempts == 0 || pair.firstFailure != 0;
    if (pair.attempts == 0) {
        pair.firstFailure = now;
    }
    if (pair.attempts < kMostCountedTries) {
        ++pair.attempts;
    }
    pair.lastTry = now;
    const bool oldEnough = !firstKnown || now - pair.firstFailure >= kGiveUpAfterSeconds;
    return pair.attempts >= kFewestFailedTries && oldEnough;
}

}  // namespace VELKIndexUtils
