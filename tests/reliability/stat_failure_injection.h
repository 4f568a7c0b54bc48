// SPDX-License-Identifier: MIT
// Failures of stat and realpath that a test cannot make for real (EIO,
// ENOMEM): the test executable that links stat_failure_injection.cpp defines
// stat, lstat and realpath itself, and the library under test, which takes
// them from the C library by their dynamic symbols, binds to those
// definitions. The symbol is the one the C library's
// headers name for stat with the build's flags (stat64 with 64-bit file
// offsets on glibc, __stat64_time64 with 64-bit times on 32-bit targets), so
// the definition follows the same flags as the library's own call.
//
// Only the armed paths fail; every other stat, and every stat while nothing
// is armed, is the real one. The count of failed calls shows that the
// library really asked about an armed path, so that a library that binds
// another symbol fails the test instead of passing it unseen.
#ifndef VELK_STAT_FAILURE_INJECTION_H
#define VELK_STAT_FAILURE_INJECTION_H

#include <string>
#include <vector>

namespace statinjection {

// From now on stat and lstat of exactly one of these paths fail with `error`.
void failStatOf(const std::vector<std::string>& paths, int error);
// From now on realpath of exactly one of these paths fails with `error`;
// stat and lstat are the real ones.
void failRealpathOf(const std::vector<std::string>& paths, int error);
// From now on every stat and lstat is the real one and its path is
// recorded, for a test that counts how often a folder is looked at.
void recordStats();
// The paths given to stat and lstat since recordStats(), in order.
std::vector<std::string> statedPaths();
// Every call is the real one again and none is recorded; the count starts
// again at 0.
void disarm();
// The calls that failed on purpose since the last failStatOf or
// failRealpathOf.
int failedCalls();

}  // namespace statinjection

#endif  // VELK_STAT_FAILURE_INJECTION_H
