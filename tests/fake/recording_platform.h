// SPDX-License-Identifier: MIT
// A recording fake of the share service and the utility library. Every call
// is appended to the test event log (support/test_support.h), in order, and
// failures can be injected. Link it ahead of libvelkindexutils.
//
// Events, one per call:
//   "VELKShareGet <name> -> <rc>"         "VELKShareFree <name>"
//   "VELKShareSet <name> 0x<status> -> <rc>"
//   "VELKShareDBOpen -> ok" | "VELKShareDBOpen -> null"
//   "VELKShareDBCursorGet -> <name>" | "VELKShareDBCursorGet -> end"
//   "VELKShareDBCursorGet -> fails"       (a walk cut with cutWalks)
//   "VELKShareDBClose"
//   "VELKShareBinPathGet <location> -> <rc> <binPath>"
//   "DORVUExec <path> <arg1> <arg2> <arg3> <arg4>"
//   "DORVUErrGet -> 0x<code>"
//   "DORVUProcSignalByPidFile <pidFile> <signal>"
//   "NESTED <call> <name>"                 (a refused call while a walk is open)
#ifndef VELK_RECORDING_PLATFORM_H
#define VELK_RECORDING_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/platform_variants.h"

namespace fakeplatform {

// Forgets every share, failure and hook, and clears the event log and the
// syslog capture.
void reset();

void addShare(const std::string& name, const std::string& location, uint32_t status = 0);
// The stored status of a share (what VELKShareSet last stored).
uint32_t shareStatus(const std::string& name);

// VELKShareGet of this name fails (result -1). With setRecordAnyway the
// pointer is set to a record all the same, which the caller must release.
// errCode is the code it leaves where the error codes (below) let a failed
// look-up set one; 0 leaves that mode's own code for "no such share".
void failShareGet(const std::string& name, bool setRecordAnyway = false, int errCode = 0);
// VELKShareDBOpen returns null and DORVUErrGet returns errCode afterwards.
void failShareDBOpen(int errCode);
// VELKShareDBOpen opens the database again.
void openShareDBAgain();
// VELKShareSet of this share returns -1 and DORVUErrGet returns errCode.
void failShareSet(const std::string& name, int errCode);
// VELKShareSet of this share stores again.
void storeShareAgain(const std::string& name);
// VELKShareBinPathGet of this location gives result and, when result >= 0,
// binPath. Locations without an answer fail with -1.
void setBinPath(const std::string& location, int result, const std::string& binPath);

// Runs just before a DORVUProcSignalByPidFile call is recorded, e.g. to
// record the state of the configuration file at that moment.
void setSignalHook(std::function<void()> hook);

// Records handed out by the fake and not released yet.
int liveRecords();

// Walks number `firstWalk` to `lastWalk` (counted from 1 over the databases
// opened since reset(); lastWalk 0: every walk from firstWalk on) fail
// after `shares` records: VELKShareDBCursorGet returns -1 there, as it does
// at the end, and sets errCode (recorded as "VELKShareDBCursorGet -> fails").
// A read error in the share database, which the caller cannot tell from the
// end of the walk.
void cutWalks(size_t shares, size_t firstWalk, size_t lastWalk, int errCode = 5);

// The share service promises only that a walk is not disturbed by
// VELKShareDBCursorGet and VELKShareDBClose: any other share-service call
// made while a database is open is refused (it fails, and is recorded as
// "NESTED <call>") and listed here.
std::vector<std::string> nestedCalls();

// ---- What DORVUErrGet gives -----------------------------------------------

enum class ErrorCodes {
    // The default: a failed VELKShareGet leaves the code as it was (0, or a
    // code left from an earlier failure); the other failures set theirs.
    Sticky,
    // A failed VELKShareGet sets the code given to failShareGet, else
    // ENOENT; the other failures set theirs.
    Errno,
    // The same, with testsupport::kDeviceNoSuchShareCode (0x1A00) in place
    // of ENOENT: a platform's own number.
    DeviceCodes,
    // DORVUErrGet gives 0, whatever failed.
    NoCodes,
};
void setErrorCodes(ErrorCodes codes);
// DORVUErrGet gives code until a failure changes it: a code left from an
// earlier failure, such as 0x1404.
void setLastErrorCode(int code);

// ---- Runs of the indexer tool --------------------------------------------

// What DORVUExec returns. A run failed with failIndexerRun also sets its code
// (but with AlwaysZero), and the run hook runs inside the call (but with
// ReturnsAtOnce).
enum class ExecResults {
    ZeroOnSuccess,  // the default: 0, and -1 for a failed run
    // 0, and -1 for a failed run (a tool that could not be started, whose
    // hook never runs); the tool goes on running: its run hook runs at
    // finishDetachedRuns().
    ReturnsAtOnce,
    ProcessId,       // a positive process id (setExecPids), and -1 for a failed run
    AlwaysZero,      // 0 for every run, also a failed one
    AlwaysMinusOne,  // -1 for every run
};
void setExecResults(ExecResults results);
// The process ids that ProcessId gives: first, first + step, ... (step 0:
// always first). 4242 and 1 unless set.
void setExecPids(int first, int step);
// Runs the hooks of the runs that returned at once, in the order of the
// runs, and forgets them.
void finishDetachedRuns();

// ---- A row of the platform table -------------------------------------------

// Sets the error codes and the exec results as the row says: ENOENT, device
// code, no code, or a stale 0x1404 (Sticky, with that code set); waits with
// 0 on success, returns at once, returns a pid (4242, 4243, ...), always 0,
// always -1. Call it after reset().
void usePlatform(const testsupport::PlatformVariant& variant);

// DORVUExec of the indexer with this option ("-D" or "-A") on this disk path
// (any path when empty) fails: it returns -1 and DORVUErrGet returns errCode
// (unless ExecResults say otherwise).
void failIndexerRun(const std::string& option, const std::string& diskPath, int errCode);
// Runs inside each DORVUExec, after it is recorded, with its option and
// disk path: what the indexer itself might do meanwhile.
void setRunHook(std::function<void(const std::string& option, const std::string& diskPath)> hook);
// Runs inside each DORVUExec on every row (with ReturnsAtOnce too), after it
// is recorded and before the tool is started: what happens in the caller
// while the call lasts, such as its memory running out. The run hook is the
// tool's own work; this one is the call's.
void setExecHook(std::function<void(const std::string& option, const std::string& diskPath)> hook);

// The two DORVUExec events of one folder's reindex, "-D" before "-A".
std::vector<std::string> reindexEvents(const std::string& diskPath);
// The recorded DORVUExec events of the indexer tool, each as its four
// arguments joined by spaces, in the form of testsupport::reindexRuns. An
// event that runs another program stays whole ("DORVUExec <path> ...").
std::vector<std::string> indexerRuns();

}  // namespace fakeplatform

#endif  // VELK_RECORDING_PLATFORM_H
