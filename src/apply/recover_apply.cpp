// SPDX-License-Identifier: MIT
// The exported recovery of an interrupted apply, for a boot script or an
// administrator's command.
#include <velk/indexutils.h>

#include "apply/apply_recovery.h"
#include "apply/share_bits.h"
#include "config/file_lock.h"
#include "config/fixed_paths.h"

namespace VELKIndexUtils {

int RecoverIndexFolderApply()
{
    try {
        FileLock applyLock(paths::kApplyLockFile, paths::kOwedQueueFile);
        if (applyLock.directoryMissing()) {
            // No configuration directory: no journal, and no stored list
            // the share bits could disagree with but the empty one.
            return bringShareBitsInStep(Json::Value(Json::arrayValue), nullptr).inStep() ? 0 : 1;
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
