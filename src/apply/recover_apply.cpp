// The exported recovery of an interrupted apply, for a boot script or an
// administrator's command.
#include <cstring>
#include <utility>

#include <velk/indexutils.h>

#include "apply/apply_recovery.h"
#include "apply/share_bits.h"
#include "config/atomic_replace.h"
#include "config/file_lock.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"

namespace VELKIndexUtils {

namespace {

// What an interrupted save or journal write left behind. The journal's is
// ours under the apply lock; the list's needs the configuration lock, so that
// no save is writing it now. Tidying only: nothing is owed for a leftover,
// so a leftover that stays (logged) does not make the recovery fail.
void removeLeftoverTemporaryFiles()
{
    try {
        FileLock confLock(paths::kConfLockFile);
        if (!confLock.held()) {
            confLock.logFailure();
            return;
        }
        for (const auto& [path, followLinks] :
             {std::pair{paths::kConfFile, true}, std::pair{paths::kJournalFile, false}}) {
            if (const int error = removeLeftoverTemporaryFile(path, followLinks)) {
                VELK_LOG(kRemoveFailed, path, strerror(error));
            }
        }
    } catch (...) {
    }
}

}  // namespace

int RecoverIndexFolderApply()
{
    try {
        FileLock applyLock(paths::kApplyLockFile);
        if (applyLock.directoryMissing()) {
            // No configuration directory: no journal, and no stored list
            // the share bits could disagree with but the empty one.
            return bringShareBitsInStep(Json::Value(Json::arrayValue), nullptr) ? 0 : 1;
        }
        if (!applyLock.held()) {
            applyLock.logFailure();
            return 1;
        }
        if (!finishOwedWork()) {
            return 1;
        }
        removeLeftoverTemporaryFiles();
        return 0;
    } catch (...) {
        return 1;
    }
}

}  // namespace VELKIndexUtils
