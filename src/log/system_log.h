// SPDX-License-Identifier: MIT
// The messages this library writes to the system log. Each goes to syslog at
// LOG_ERR and starts with "indexutils:<line> ", where <line> is the number
// fixed for that message: log readers and scripts match on these numbers, so
// they stay the same whatever this file's own line numbers are.
#ifndef VELK_SYSTEM_LOG_H
#define VELK_SYSTEM_LOG_H

#include <syslog.h>

namespace VELKIndexUtils::logmsg {

inline constexpr const char kSource[] = "indexutils";

// Configuration file.
// An open that failed, naming the file it opened with that open's flags: the
// list or the journal read, either lock file, a temporary file, or the
// directory opened to sync a rename or an unlink in it.
inline constexpr int kConfOpenFailedLine = 221;
inline constexpr const char kConfOpenFailed[] = "%s:%d open(%s, %d) failed, reason=%s\n";
// A write of the list or the journal that failed (the file is left as it
// was), or a directory whose fsync failed after a rename or an unlink in it
// (named itself; the change is in place for every reader).
inline constexpr int kConfWriteFailedLine = 226;
inline constexpr const char kConfWriteFailed[] = "%s:%d failed to write into %s, reason=%s";
// A lock that another apply or save still holds when the bounded wait ends.
inline constexpr int kLockWaitExpiredLine = 224;
inline constexpr const char kLockWaitExpired[] = "%s:%d %s is still locked after %d s";
// A lock file that a process which may not open it (it opened the file while
// the file had bits for others) held locked: a new lock file took its place,
// and that process's lock orders nothing any more.
inline constexpr int kLockFileReplacedLine = 492;
inline constexpr const char kLockFileReplaced[] =
    "%s:%d %s was locked by pid %d, which may not open it; a new lock file took its place";
// The configuration file (an empty list), the apply journal or a temporary
// file left by an interrupted write (named itself) cannot be removed; a
// record of owed work cannot be moved aside, or an old one set aside cannot
// be removed.
inline constexpr int kRemoveFailedLine = 230;
inline constexpr const char kRemoveFailed[] = "%s:%d unlink(%s) failed, reason=%s";

// Default entries.
inline constexpr int kBinPathFailedLine = 62;
inline constexpr const char kBinPathFailed[] = "%s:%d Fail to get share bin path from [%s]";

// Share index folder bit.
// The fresh record of a share cannot be fetched right before it is stored.
inline constexpr int kShareGetFailedLine = 428;
inline constexpr const char kShareGetFailed[] = "%s:%d VELKShareGet(%s) failed[%X]";
inline constexpr int kShareDBOpenFailedLine = 409;
inline constexpr const char kShareDBOpenFailed[] = "%s:%d [%X]VELKShareDBOpenFile failed";
// One text, told apart by the line: 435 after setting the bit, 447 after
// clearing it.
inline constexpr const char kShareSetFailed[] = "%s:%d VELKShareSet failed[%X]";
inline constexpr int kShareSetFailedAfterSetLine = 435;
inline constexpr const char (&kShareSetFailedAfterSet)[sizeof kShareSetFailed] = kShareSetFailed;
inline constexpr int kShareSetFailedAfterClearLine = 447;
inline constexpr const char (&kShareSetFailedAfterClear)[sizeof kShareSetFailed] = kShareSetFailed;
// The bits are left as they are while the stored list does not read whole
// (the first %s names the file, the second says how it reads): brought in
// step with part of a list, they would be cleared on shares it still holds.
inline constexpr int kShareBitsListNotWholeLine = 452;
inline constexpr const char kShareBitsListNotWhole[] =
    "%s:%d share index folder bits left as they are: %s is %s";

// Apply.
inline constexpr int kApplySaveFailedLine = 473;
inline constexpr const char kApplySaveFailed[] = "%s:%d IndexFolderActionConfSave failed.";
// The folder of a new entry (not stored yet) or of a changed entry cannot be
// checked now: the apply changes nothing, and 473 follows. The reason is the
// failed call's error text, or the share service's function and its code
// ("VELKShareGet failed[C]").
inline constexpr int kFolderUncheckableLine = 466;
inline constexpr const char kFolderUncheckable[] =
    "%s:%d cannot check the folder of %s now, reason=%s";
// The list was stored, but the apply could not finish the work that follows
// (share bits, an unexpected failure): the journal keeps what is owed, and the
// next apply or RecoverIndexFolderApply() finishes it.
inline constexpr int kApplyUnfinishedLine = 481;
inline constexpr const char kApplyUnfinished[] =
    "%s:%d IndexFolderAction stopped after the store; the work it owes is kept in %s";
// Something at the place of the queue of owed work (or of the journal of an
// earlier release) that cannot be one: not a regular file, too large, or not
// readable as one. It is moved aside so that it blocks nothing.
inline constexpr int kOwedFileSetAsideLine = 484;
inline constexpr const char kOwedFileSetAside[] =
    "%s:%d %s cannot be a record of owed work (%s); moved aside to %s";
// A file set aside earlier (named), removed because newer ones of its kind
// fill the number kept (the %d).
inline constexpr int kSetAsideFileRemovedLine = 489;
inline constexpr const char kSetAsideFileRemoved[] =
    "%s:%d removed %s: only the newest %d files set aside are kept";
// "-A" runs of one round that could not be started or failed; their pairs
// stay owed. One line a round, naming the first folder and its code.
inline constexpr int kIndexerRunsFailedLine = 486;
inline constexpr const char kIndexerRunsFailed[] =
    "%s:%d the indexer failed on %d folder(s), first on %s [%X]; their runs stay owed";
// Right before a run (the first %s names the folder, the second the run),
// the folder is no longer one the apply checked: outside the shares now, or
// replaced since the "-D" run (the third %s says which). It is not run; its
// pair stays owed and the failure counts as an attempt.
inline constexpr int kFolderSwappedLine = 488;
inline constexpr const char kFolderSwapped[] =
    "%s:%d %s is no longer the folder that was checked, %s not run: %s";
// An entry of the new list or of the changed entries (a stored entry
// included) that the apply sets aside because its folder's real path now
// lies outside every share: the first %s names the entry's "path", the
// second where its folder leads (its real path, links resolved). One line a
// path; no run is made for it. When 473 follows, the apply changed nothing.
inline constexpr int kFolderLeadsOutLine = 490;
inline constexpr const char kFolderLeadsOut[] =
    "%s:%d %s is set aside: its folder leads out of the shares, to %s";
// A folder whose "-A" run was not carried out at any of its tries, over the
// whole age a folder's runs stay owed: its runs are no longer owed.
inline constexpr int kOwedPairDroppedLine = 487;
inline constexpr const char kOwedPairDropped[] =
    "%s:%d the indexer failed on %s at %d attempts; its runs are no longer owed";
// A step line of the queue file that does not read as a step (the file's
// path, then the line's text, cut short): that step alone is dropped, and
// every other one stays owed.
inline constexpr int kOwedStepDroppedLine = 491;
inline constexpr const char kOwedStepDropped[] =
    "%s:%d a step of %s does not read as one and is dropped: %s";

// Sends one line to the system log, as syslog does, and tells the observer
// of log lines of it when one is set (log/log_line_observer.h). errno is as
// it was.
void logLine(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace VELKIndexUtils::logmsg

// Logs one of the messages above: VELK_LOG(kConfWriteFailed, path, reason).
#define VELK_LOG(name, ...)                                                    \
    ::VELKIndexUtils::logmsg::logLine(LOG_ERR, ::VELKIndexUtils::logmsg::name, \
                                      ::VELKIndexUtils::logmsg::kSource,       \
                                      ::VELKIndexUtils::logmsg::name##Line, ##__VA_ARGS__)

#endif  // VELK_SYSTEM_LOG_H
