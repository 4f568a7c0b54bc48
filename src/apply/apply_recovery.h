// SPDX-License-Identifier: MIT
// Finishing the work that an interrupted apply still owes, and finding what
// interrupted writes left. Internal: RecoverIndexFolderApply(), every apply
// and velk-indexfolder use it; velk-indexfolder through the private node.
#ifndef VELK_APPLY_RECOVERY_H
#define VELK_APPLY_RECOVERY_H

#include <optional>
#include <string>
#include <vector>

#include "apply/owed_queue.h"
#include "posix/place_look.h"
#include "apply/share_bits.h"
#include "config/whole_stored_list.h"

namespace VELKIndexUtils {

// A record of owed work that a recovery could not read as one.
struct OwedRecordTrouble {
    std::string path;        // the queue or the journal of an earlier release
    std::string setAsideTo;  // moved there: what it owed is unknown now;
                             // empty when it stays where it is
    int error = 0;           // it stays: the errno of the failed read
};

// What a recovery found and did, for a caller that tells it.
struct RecoveryAccount {
    int result = 1;  // as RecoverIndexFolderApply() returns it

    // A running apply holds the worker role: it carries out what is owed,
    // and this recovery did nothing (result 0). Its pid when the queue
    // names it, else 0.
    std::optional<pid_t> carriedOutByRunningApply;
    // The apply lock could not be opened (its errno) while work was owed or
    // may be: nothing was done.
    std::optional<int> lockFailure;
    const char* lockFile = nullptr;

    // The folders whose owed indexer runs were queued when the recovery
    // began, in the order they run; those whose runs are done (the "-A"
    // succeeded), those that owe none any more (no such share, outside the
    // shares), those given up after their last failed attempt, and those
    // that stay owed.
    std::vector<std::string> foldersOwedBefore;
    std::vector<std::string> foldersDone;
    std::vector<std::string> foldersWithoutRuns;
    std::vector<std::string> foldersGivenUp;
    std::vector<std::string> foldersStillOwed;

    std::vector<ShareBitChange> bitsChanged;  // the bits this recovery stored
    bool bitsStillOwed = false;               // some bit could not be brought in step
    // bitsStillOwed: how the stored list read. Damaged or Unreadable: not a
    // bit was changed, since a part of a list would clear the bits of
    // shares it still holds.
    StoredListReading storedList = StoredListReading::Whole;

    std::vector<OwedRecordTrouble> records;
    std::vector<std::string> temporaryFilesRemoved;
    // The queue file could not be brought in line with what is owed (logged).
    bool queueNotSettled = false;

    // A user who may not take the lock: a place that had to be looked at to
    // tell whether anything is owed, and could not be. Then lockFailure too.
    std::optional<posix::PlaceNotLookedAt> notLookedAt;

    // Nothing was owed: no folder, no bit, no leftover, no record in the way.
    bool nothingOwed() const
    {
        return foldersOwedBefore.empty() && bitsChanged.empty() && !bitsStillOwed &&
               records.empty() && temporaryFilesRemoved.empty() && !lockFailure && !notLookedAt &&
               !carriedOutByRunningApply;
    }
};

// RecoverIndexFolderApply(): its result. Tries the worker role itself,
// without waiting: when a running apply holds it, that one carries out
// what is owed, and the result is 0.
int recoverIndexFolderApply();

// The same recovery, telling what it found and did.
RecoveryAccount recoverIndexFolderApplyTelling();

// Removes what interrupted writes of the configuration file (under its lock)
// and of the journal left. The caller holds the worker role. Tidying: a
// failure is logged and changes nothing else.
void removeLeftoverTemporaryFiles();

// The temporary files that interrupted writes of the configuration file, the
// queue and the journal left, where RecoverIndexFolderApply() removes them: beside
// the file the configuration file's link names, when it is one. Only looks.
struct LeftoverLook {
    std::vector<std::string> files;
    // The places that could not be looked at: whether a file is left there
    // cannot be told. For the configuration file, where its temporary file
    // would be cannot be told, and it is the file named.
    std::vector<posix::PlaceNotLookedAt> notLookedAt;
};
LeftoverLook leftoverTemporaryFiles();

}  // namespace VELKIndexUtils

#endif  // VELK_APPLY_RECOVERY_H
