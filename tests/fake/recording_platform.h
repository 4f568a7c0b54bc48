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
//   "VELKShareDBClose"
//   "VELKShareBinPathGet <location> -> <rc> <binPath>"
//   "DORVUExec <path> <arg1> <arg2> <arg3> <arg4>"
//   "DORVUErrGet -> 0x<code>"
//   "DORVUProcSignalByPidFile <pidFile> <signal>"
//   "NESTED <call> <name>"                 (a refused call while a walk is open)
#ifndef VELK_RECORDING_PLATFORM_H
#define VELK_RECORDING_PLATFORM_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fakeplatform {

// Forgets every share, failure and hook, and clears the event log and the
// syslog capture.
void reset();

void addShare(const std::string& name, const std::string& location, uint32_t status = 0);
// The stored status of a share (what VELKShareSet last stored).
uint32_t shareStatus(const std::string& name);

// VELKShareGet of this name fails (result -1). With setRecordAnyway the
// pointer is set to a record all the same, which the caller must release.
void failShareGet(const std::string& name, bool setRecordAnyway = false);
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

// The share service promises only that a walk is not disturbed by
// VELKShareDBCursorGet and VELKShareDBClose: any other share-service call
// made while a database is open is refused (it fails, and is recorded as
// "NESTED <call>") and listed here.
std::vector<std::string> nestedCalls();

// ---- Runs of the indexer tool --------------------------------------------

// DORVUExec of the indexer with this option ("-D" or "-A") on this disk path
// (any path when empty) returns -1, and DORVUErrGet returns errCode.
void failIndexerRun(const std::string& option, const std::string& diskPath, int errCode);
// Runs inside each DORVUExec, after it is recorded, with its option and
// disk path: what the indexer itself might do meanwhile.
void setRunHook(std::function<void(const std::string& option, const std::string& diskPath)> hook);

// The two DORVUExec events of one folder's reindex, "-D" before "-A".
std::vector<std::string> reindexEvents(const std::string& diskPath);
// The recorded DORVUExec events of the indexer tool, each as its four
// arguments joined by spaces, in the form of testsupport::reindexRuns. An
// event that runs another program stays whole ("DORVUExec <path> ...").
std::vector<std::string> indexerRuns();

}  // namespace fakeplatform

#endif  // VELK_RECORDING_PLATFORM_H
