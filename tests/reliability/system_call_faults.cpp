// SPDX-License-Identifier: MIT
#include "system_call_faults.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace syscallfaults {

namespace {

using VELKIndexUtils::posix::cLibraryCalls;

// The value by which a faulty entry reports failure: null where the result is a pointer, as for
// realpath or opendir, and -1 cast to the result type otherwise.
template <typename Result>
Result failureValue()
{
    if constexpr (std::is_pointer_v<Result>) {
        return nullptr;
    } else {
        return static_cast<Result>(-1);
    }
}

// One Fault per entry, shared by every table that the entry's faulty
// function is put in.
template <auto Member>
Fault& faultOf()
{
    // Each Member instantiates its own function and so its own static, which keeps its counts
    // until failEntry assigns a new Fault, even when a table is restored.
    static Fault fault;
    return fault;
}

// Whether entry `Member` is entry `Other`.
template <auto Member, auto Other>
constexpr bool isEntry()
{
    // Pointers to members of different types cannot be compared, so the comparison is compiled for
    // equal types alone. close and fsync, which take and return the same types, do reach it and
    // differ by value.
    if constexpr (std::is_same_v<decltype(Member), decltype(Other)>) {
        return Member == Other;
    } else {
        return false;
    }
}

// A close that fails has closed all the same (the descriptor is gone
// whatever the error), and so has a closedir: the real call is made first.
template <auto Member>
constexpr bool releasesWhenFailing()
{
    return isEntry<Member, &Table::close>() || isEntry<Member, &Table::closedir>();
}

// Left undefined, so that a table member that is not a plain function pointer with fixed arguments
// stops the build.
template <typename Pointer>
struct Faulty;

template <typename Result, typename... Arguments>
struct Faulty<Result (*)(Arguments...)> {
    template <auto Member>
    static Result call(Arguments... arguments)
    {
        Fault& fault = faultOf<Member>();
        ++fault.calls;
        // The call is counted before this test, so passed is the number of calls let through
        // first: with passed 2, calls 1 and 2 are real and call 3 fails. With once set, failed is
        // then 1 and call 4 is real again. An error of 0 never fails and merely counts.
        if (fault.error != 0 && fault.calls > fault.passed && !(fault.once && fault.failed > 0)) {
            ++fault.failed;
            if constexpr (releasesWhenFailing<Member>()) {
                (cLibraryCalls().*Member)(arguments...);
            }
            // Set after the real close or closedir above, which may change errno itself.
            errno = fault.error;
            return failureValue<Result>();
        }
        return (cLibraryCalls().*Member)(arguments...);
    }
};

template <auto Member>
Entry entryOf(const char* name)
{
    using Pointer = std::remove_reference_t<decltype(std::declval<Table&>().*Member)>;
    // The entry takes the address of faultOf rather than a copy of a Fault, so that failEntry and
    // failedCalls reach the same object as the faulty function.
    return Entry{name,
                 [](Table& table) { table.*Member = &Faulty<Pointer>::template call<Member>; },
                 &faultOf<Member>};
}

#define VELK_ENTRY(name) entryOf<&Table::name>(#name)

std::vector<Entry> allEntries()
{
    // Name each member exactly once: the check below compares sizes, not names. With 8-byte
    // pointers these 27 entries must make a Table of 216 bytes.
    std::vector<Entry> list = {
        VELK_ENTRY(open),     VELK_ENTRY(close),     VELK_ENTRY(read),      VELK_ENTRY(write),
        VELK_ENTRY(lseek),    VELK_ENTRY(ftruncate), VELK_ENTRY(fsync),     VELK_ENTRY(fchmod),
        VELK_ENTRY(fchown),   VELK_ENTRY(flock),     VELK_ENTRY(stat),      VELK_ENTRY(lstat),
        VELK_ENTRY(fstat),    VELK_ENTRY(fstatat),   VELK_ENTRY(faccessat), VELK_ENTRY(readlink),
        VELK_ENTRY(realpath), VELK_ENTRY(rename),    VELK_ENTRY(renameat2), VELK_ENTRY(link),
        VELK_ENTRY(unlink),   VELK_ENTRY(remove),    VELK_ENTRY(opendir),   VELK_ENTRY(fdopendir),
        VELK_ENTRY(readdir),  VELK_ENTRY(closedir),  VELK_ENTRY(nanosleep),
    };
    // Every entry is a pointer of the same size: a table with more entries
    // than the list names is caught here, before any test trusts the list.
    if (list.size() * sizeof(void (*)()) != sizeof(Table)) {
        fprintf(stderr, "system_call_faults: the list names %zu of the table's %zu entries\n",
                list.size(), sizeof(Table) / sizeof(void (*)()));
        abort();
    }
    return list;
}

#undef VELK_ENTRY

// ---- Recorded fsyncs ----------------------------------------------------

struct Syncs {
    // Index, from 0, of the recorded fsync that fails; -1 matches none.
    long failing = -1;
    int error = 0;
    std::vector<std::string> paths;
};

Syncs& syncs()
{
    static Syncs state;
    return state;
}

std::string pathOfDescriptor(int fd)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    // readlink writes no terminating zero, so the text is built from the length it returns.
    return length < 0 ? "(unknown descriptor " + std::to_string(fd) + ")"
                      : std::string(buffer, static_cast<size_t>(length));
}

int recordedFsync(int fd)
{
    Syncs& state = syncs();
    // Looking up the path may change errno, which the caller must find as it was if the fsync
    // itself succeeds.
    const int savedErrno = errno;
    state.paths.push_back(pathOfDescriptor(fd));
    errno = savedErrno;
    // The path is already in the list, so the first fsync has index 0, and a failing one is
    // recorded too although no real fsync is made for it.
    if (static_cast<long>(state.paths.size()) - 1 == state.failing) {
        errno = state.error;
        return -1;
    }
    return cLibraryCalls().fsync(fd);
}

// ---- Paths that fail ----------------------------------------------------

struct FailingPaths {
    std::vector<std::string> paths;
    int error = 0;
    long failed = 0;
};

FailingPaths& failingPaths()
{
    static FailingPaths state;
    return state;
}

bool failsNow(const char* path)
{
    FailingPaths& state = failingPaths();
    // Paths are compared as text: "/a/" or a relative spelling does not match an armed "/a".
    if (std::find(state.paths.begin(), state.paths.end(), path) == state.paths.end()) {
        return false;
    }
    ++state.failed;
    errno = state.error;
    return true;
}

int statOrFail(const char* path, struct stat* info)
{
    return failsNow(path) ? -1 : cLibraryCalls().stat(path, info);
}

int lstatOrFail(const char* path, struct stat* info)
{
    return failsNow(path) ? -1 : cLibraryCalls().lstat(path, info);
}

// ---- Paths looked at ----------------------------------------------------

std::vector<std::string>& statedPathList()
{
    static std::vector<std::string> paths;
    return paths;
}

int recordedStat(const char* path, struct stat* info)
{
    // Recorded before the real call, so a path that does not exist is listed too. lstat adds to
    // the same list, which keeps the order across both.
    statedPathList().emplace_back(path);
    return cLibraryCalls().stat(path, info);
}

int recordedLstat(const char* path, struct stat* info)
{
    statedPathList().emplace_back(path);
    return cLibraryCalls().lstat(path, info);
}

char* realpathOrFail(const char* path, char* resolved)
{
    return failsNow(path) ? nullptr : cLibraryCalls().realpath(path, resolved);
}

// ---- A lock's wait ------------------------------------------------------

struct LockWaits {
    int flocks = 0;
    int sleeps = 0;
    std::function<void()> beforeFlock;
    int flocksBeforeHook = 0;
};

LockWaits& lockWaits()
{
    static LockWaits state;
    return state;
}

int countedFlock(int fd, int operation)
{
    LockWaits& state = lockWaits();
    // The counter goes down only while a hook is set. With 2 skipped it reads 2, then 1, and the
    // third flock finds 0 and runs the hook.
    if (state.beforeFlock && state.flocksBeforeHook-- == 0) {
        const std::function<void()> hook = std::move(state.beforeFlock);
        // Cleared before the hook runs, so that a flock made inside the hook does not start it
        // again, and a hook armed inside it is kept.
        state.beforeFlock = nullptr;
        hook();
    }
    ++state.flocks;
    return cLibraryCalls().flock(fd, operation);
}

int countedSleep(const struct timespec* delay, struct timespec* left)
{
    ++lockWaits().sleeps;
    return cLibraryCalls().nanosleep(delay, left);
}

}  // namespace

Table& library()
{
    return VELKIndexUtils::posix::sharedLibraryCalls();
}

void restore(Table& table)
{
    // Counts and recorded paths stay readable after this. A hook that has not run is dropped,
    // since it may refer to variables of a test that has ended.
    table = cLibraryCalls();
    lockWaits().beforeFlock = nullptr;
}

const std::vector<Entry>& entries()
{
    static const std::vector<Entry> list = allEntries();
    return list;
}

const Entry& entry(const std::string& name)
{
    for (const Entry& each : entries()) {
        if (name == each.name) {
            return each;
        }
    }
    // A misspelt name ends the program here instead of letting a test run with no fault in place.
    fprintf(stderr, "system_call_faults: no entry %s\n", name.c_str());
    abort();
}

void failEntry(const std::string& name, const Fault& fault, Table& table)
{
    const Entry& chosen = entry(name);
    // Replaces the whole Fault, counters included, before the table can call the faulty function.
    chosen.fault() = fault;
    chosen.replace(table);
}

long failedCalls(const std::string& name)
{
    return entry(name).fault().failed;
}

void recordSyncs(long failing, int error, Table& table)
{
    syncs() = Syncs{failing, error, {}};
    table.fsync = recordedFsync;
}

std::vector<std::string> syncedPaths()
{
    return syncs().paths;
}

void failStatOf(const std::vector<std::string>& paths, int error, Table& table)
{
    failingPaths() = FailingPaths{paths, error, 0};
    table.stat = statOrFail;
    table.lstat = lstatOrFail;
}

void failRealpathOf(const std::vector<std::string>& paths, int error, Table& table)
{
    // This list is shared with failStatOf: arming one replaces the other's paths and count, and a
    // table that still holds statOrFail fails stat for these paths as well.
    failingPaths() = FailingPaths{paths, error, 0};
    table.realpath = realpathOrFail;
}

long failedStatCalls()
{
    return failingPaths().failed;
}

void recordStats(Table& table)
{
    statedPathList().clear();
    table.stat = recordedStat;
    table.lstat = recordedLstat;
}

std::vector<std::string> statedPaths()
{
    return statedPathList();
}

void countLockWaits(Table& table)
{
    // A hook set by beforeNextFlock stays armed, and that function leaves these counts alone, so
    // the two can be combined in either order.
    lockWaits().flocks = 0;
    lockWaits().sleeps = 0;
    table.flock = countedFlock;
    table.nanosleep = countedSleep;
}

int flockCalls()
{
    return lockWaits().flocks;
}

int sleepCalls()
{
    return lockWaits().sleeps;
}

void beforeNextFlock(std::function<void()> hook, int skipped, Table& table)
{
    lockWaits().beforeFlock = std::move(hook);
    lockWaits().flocksBeforeHook = skipped;
    table.flock = countedFlock;
}

}  // namespace syscallfaults
