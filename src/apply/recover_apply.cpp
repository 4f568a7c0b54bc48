// SPDX-License-Identifier: MIT
// The exported recovery of an interrupted apply, for a boot script or an
// administrator's command.
#include <velk/indexutils.h>

#include "apply/apply_recovery.h"

namespace VELKIndexUtils {

int RecoverIndexFolderApply()
{
    try {
        return recoverIndexFolderApply();
    } catch (...) {
        return 1;
    }
}

}  // namespace VELKIndexUtils
