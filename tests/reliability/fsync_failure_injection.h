// SPDX-License-Identifier: MIT
// Failures of fsync that a test cannot make the file system give (EIO from a
// disk that no longer writes): the test executable that links
// fsync_failure_injection.cpp defines fsync itself, and the library under
// test, which takes it from the C library by its dynamic symbol, binds to
// that definition.
//
// While armed every fsync is recorded with the path of the descriptor it was
// given, so that a test sees which files and directories the library syncs,
// in order, and can fail exactly one of them. While disarmed every call is
// the real one and nothing is recorded.
#ifndef VELK_FSYNC_FAILURE_INJECTION_H
#define VELK_FSYNC_FAILURE_INJECTION_H

#include <string>
#include <vector>

namespace fsyncinjection {

// From now on fsync is recorded and the real one; the record starts empty.
void record();
// Like record(), and the fsync numbered `index` (0 for the first) fails with
// `error` instead of syncing.
void failCall(size_t index, int error);
// Every call is the real one again and is no longer recorded.
void disarm();
// The paths of the descriptors given to fsync since record() or failCall().
std::vector<std::string> syncedPaths();

}  // namespace fsyncinjection

#endif  // VELK_FSYNC_FAILURE_INJECTION_H
