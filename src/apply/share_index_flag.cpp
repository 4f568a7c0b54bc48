// SPDX-License-Identifier: MIT
// Keeping each share's index folder bit in step with the new list.
#include <velk/indexutils.h>

#include "apply/share_bits.h"

namespace VELKIndexUtils {

void IndexFolderAction::ModifyShareStatus()
{
    bringShareBitsInStep(newFolders, nullptr);
}

}  // namespace VELKIndexUtils
