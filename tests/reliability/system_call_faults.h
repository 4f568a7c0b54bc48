// SPDX-License-Identifier: MIT
// Faults put into the library's table of system calls (posix/system_calls.h):
// a test replaces one entry with a function that fails on purpose, counts
// or records, and the library under test, libvelkindexutils.so as it ships,
// meets the failure at its very call. Nothing is interposed by symbol name,
// so no call of the library is out of reach.
//
// Each function works on one table: the shared library's by default, or
// another (a test program that links the internals has a table of its own
// for them). restore() puts every entry back; a test's TearDown calls it.
#ifndef VELK_SYSTEM_CALL_FAULTS_H
#define VELK_SYSTEM_CALL_FAULTS_H

#include <functional>
#include <string>
#include <vector>

#include "posix/system_calls.h"

namespace syscallfaults {

using Table = VELKIndexUtils::posix::SystemCalls;

// The table of libvelkindexutils.so.
Table& library();

// Every entry back to the C library's function, and a hook not run yet
// dropped. What was counted and recorded stays readable until the next
// arming of the same kind starts it again.
void restore(Table& table = library());

// What the faulty function of an entry does: the first `passed` calls are
// the real ones, then the calls fail with `error` (-1 or a null pointer,
// and errno), every one or only the first (`once`). `calls` counts every
// call, `failed` those failed on purpose. A close (or closedir) that fails
// has released its descriptor all the same, as the kernel's does.
struct Fault {
    int error = 0;  // 0: every call is the real one, counted
    long passed = 0;
    bool once = false;
    long calls = 0;
    long failed = 0;
};

// One entry of the table.
struct Entry {
    const char* name;
    // Puts the faulty function in the entry of `table`; it does what fault()
    // says.
    void (*replace)(Table& table);
    Fault& (*fault)();
};

// Every entry of the table, in its order; none is missing (checked when
// the list is built).
const std::vector<Entry>& entries();
// The entry named so; a name that is no entry aborts the test program.
const Entry& entry(const std::string& name);
// Replaces the entry named so, with `fault` for its faulty function.
void failEntry(const std::string& name, const Fault& fault, Table& table = library());
// Calls that failed on purpose through the entry named so.
long failedCalls(const std::string& name);

// fsync: every call is recorded with the path of its descriptor, and the
// one numbered `failing` (0 for the first; -1 for none) fails with `error`.
void recordSyncs(long failing = -1, int error = 0, Table& table = library());
std::vector<std::string> syncedPaths();

// stat and lstat (or realpath) of exactly one of `paths` fail with `error`;
// every other call is the real one. failedStatCalls() counts the failures.
void failStatOf(const std::vector<std::string>& paths, int error, Table& table = library());
void failRealpathOf(const std::vector<std::string>& paths, int error, Table& table = library());
long failedStatCalls();

// stat and lstat are the real ones, and the path of every call is recorded:
// for a test that counts how often a folder is looked at.
void recordStats(Table& table = library());
// The paths given to stat and lstat since recordStats(), in order.
std::vector<std::string> statedPaths();

// flock and nanosleep counted: the pauses of a lock's wait.
void countLockWaits(Table& table = library());
int flockCalls();
int sleepCalls();
// Runs `hook` once, right before a flock through `table`: the next one, or
// the one after `skipped` more.
void beforeNextFlock(std::function<void()> hook, int skipped = 0, Table& table = library());

}  // namespace syscallfaults

#endif  // VELK_SYSTEM_CALL_FAULTS_H
