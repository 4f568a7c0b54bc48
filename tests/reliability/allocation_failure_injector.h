// SPDX-License-Identifier: MIT
// Allocation failures injected into one call under test, for the executable
// that links allocation_failure_injector.cpp: that file replaces the global
// operator new and delete (every form) and, where no sanitizer owns them,
// malloc, calloc and realloc; it also stands between the library and the
// platform functions and the syslog capture.
//
// Nothing fails until arm(); then the allocations are counted from 1 and the
// chosen one fails (operator new throws std::bad_alloc, nothrow new and
// malloc return null with ENOMEM), or it and every later one. disarm() ends
// it. Only the call under test can fail:
//   - allocations inside a platform function or the syslog capture (the
//     recording fake and the test support allocate as they record) never
//     fail and are not counted;
//   - with the PlatformCalls targets the library's own allocations do not fail
//     either; instead each call of VELKShareGet, VELKShareSet and
//     VELKShareDBOpen counts as one allocation, and the chosen one fails the
//     way the platform reports running out of memory: the call returns its
//     failure (-1, null) without doing anything, and DORVUErrGet gives
//     ENOMEM right after it. No exception ever passes through C code.
// The other platform functions are never failed: the library never reads the
// results of DORVUExec and DORVUProcSignalByPidFile, the end of a share walk
// and a failed step of it look alike to it, and VELKShareFree,
// VELKShareBinPathGet and DORVUErrGet do not allocate for it.
#ifndef VELK_RELIABILITY_ALLOCATION_FAILURE_INJECTOR_H
#define VELK_RELIABILITY_ALLOCATION_FAILURE_INJECTOR_H

#include <string>
#include <vector>

namespace allocfail {

enum class Target {
    Allocations,    // operator new (and malloc where it is replaced)
    PlatformCalls,  // VELKShareGet, VELKShareSet, VELKShareDBOpen
    // The same calls, counted only from the first signal to a daemon on:
    // after an apply has stored its list. (Before it, a share that cannot
    // be looked up is a share whose folders cannot be checked, which the
    // apply handles as such; that is not an allocation failure's business.)
    PlatformCallsAfterTheStore,
};

enum class Mode {
    OnlyThatOne,       // the chosen allocation fails, later ones succeed
    ThatAndEveryLater  // memory stays gone from the chosen one on
};

void arm(Target target, long failAt, Mode mode);

struct Tally {
    long counted = 0;  // allocations (or platform calls) of the call
    long failed = 0;   // of them, how many were failed
    // The platform calls that were failed, as "VELKShareGet docs".
    std::vector<std::string> failedCalls;
};
Tally disarm();

// True when malloc, calloc and realloc are replaced too: not in a build
// with AddressSanitizer, which owns them.
bool mallocReplaced();
bool underAddressSanitizer();

}  // namespace allocfail

#endif  // VELK_RELIABILITY_ALLOCATION_FAILURE_INJECTOR_H
