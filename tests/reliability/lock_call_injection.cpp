// SPDX-License-Identifier: MIT
#include "lock_call_injection.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace {

// Holds one shared record that the test-side functions set and read and the replaced calls update.
// A flock first runs a due hook, then counts itself, then enters the kernel; both sleep calls go
// through sleepFor. Arming zeroes the counts but leaves a hook set earlier in place.
struct Counts {
    bool armed = false;
    int flocks = 0;
    int sleeps = 0;
    std::function<void()> beforeFlock;
    int flocksBeforeHook = 0;
};

Counts& counts()
{
    // Built on first use, so a flock made during static initialization finds it ready.
    static Counts state;
    return state;
}

// Sleeps for `delay` as nanosleep does: -1 with EINTR and the time left in
// `left` when a signal came.
int sleepFor(const timespec* delay, timespec* left)
{
    if (counts().armed) {
        ++counts().sleeps;
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const int result = ppoll(nullptr, 0, delay, nullptr);
    if (result < 0 && errno == EINTR && left != nullptr) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // A 2 s delay begun at 10.9 and interrupted at 11.2 gives 1000000000 + 700000000, so 1.7 s
        // left.
        long long nanoseconds = (delay->tv_sec - (now.tv_sec - start.tv_sec)) * 1000000000LL +
                                (delay->tv_nsec - (now.tv_nsec - start.tv_nsec));
        nanoseconds = nanoseconds < 0 ? 0 : nanoseconds;
        left->tv_sec = static_cast<time_t>(nanoseconds / 1000000000LL);
        left->tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    }
    return result < 0 ? -1 : 0;
}

}  // namespace

namespace lockcalls {

void arm()
{
    counts().armed = true;
    counts().flocks = 0;
    counts().sleeps = 0;
}

void disarm()
{
    counts().armed = false;
    counts().beforeFlock = nullptr;
}

int flockCalls()
{
    return counts().flocks;
}

int sleepCalls()
{
    return counts().sleeps;
}

void beforeNextFlock(std::function<void()> hook, int skipped)
{
    counts().beforeFlock = std::move(hook);
    counts().flocksBeforeHook = skipped;
}

}  // namespace lockcalls

extern "C" int flock(int fd, int operation) noexcept
{
    // With `skipped` 1, the first flock sees 1 and leaves 0, and the second runs the hook.
    if (counts().beforeFlock && counts().flocksBeforeHook-- == 0) {
        // Taken out before it runs, so a flock inside the hook does not start it again.
        const std::function<void()> hook = std::move(counts().beforeFlock);
        counts().beforeFlock = nullptr;
        hook();
    }
    if (counts().armed) {
        ++counts().flocks;
    }
    return static_cast<int>(syscall(SYS_flock, fd, operation));
}

// Declared by <time.h>, which renames them to the symbols the build's flags
// select (64-bit times on 32-bit targets).
extern "C" int nanosleep(const timespec* delay, timespec* left)
{
    return sleepFor(delay, left);
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* delay, timespec* left)
{
    if ((flags & TIMER_ABSTIME) != 0) {
        // Until a time on `clock`: slept as the time from now to then.
        timespec now;
        clock_gettime(clock, &now);
        timespec relative{delay->tv_sec - now.tv_sec, delay->tv_nsec - now.tv_nsec};
        // From 3.9 to 5.1 gives 2 s and -800000000 ns, which the borrow turns into 1 s and
        // 200000000 ns.
        if (relative.tv_nsec < 0) {
            relative.tv_nsec += 1000000000L;
            --relative.tv_sec;
        }
        // A time already past returns at once and counts as no sleep.
        if (relative.tv_sec < 0) {
            return 0;
        }
        // clock_nanosleep returns the error number itself, not -1.
        return sleepFor(&relative, nullptr) == 0 ? 0 : errno;
    }
    return sleepFor(delay, left) == 0 ? 0 : errno;
}
