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
inline constexpr int kConfOpenFailedLine = 221;
inline constexpr const char kConfOpenFailed[] = "%s:%d open(%s, %d) failed, reason=%s\n";
inline constexpr int kConfWriteFailedLine = 226;
inline constexpr const char kConfWriteFailed[] = "%s:%d failed to write into %s, reason=%s";
// A lock that another apply or save still holds when the bounded wait ends.
inline constexpr int kLockWaitExpiredLine = 224;
inline constexpr const char kLockWaitExpired[] = "%s:%d %s is still locked after %d s";
// The configuration file (an empty list) or the apply journal cannot be
// removed.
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

}  // namespace VELKIndexUtils::logmsg

// Logs one of the messages above: VELK_LOG(kConfWriteFailed, path, reason).
#define VELK_LOG(name, ...)                                                            \
    syslog(LOG_ERR, ::VELKIndexUtils::logmsg::name, ::VELKIndexUtils::logmsg::kSource, \
           ::VELKIndexUtils::logmsg::name##Line, ##__VA_ARGS__)

#endif  // VELK_SYSTEM_LOG_H
