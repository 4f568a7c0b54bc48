// SPDX-License-Identifier: MIT
// The classification steps of an apply, as members of IndexFolderAction.
#include <velk/indexutils.h>

#include "apply/classification.h"

namespace VELKIndexUtils {

void IndexFolderAction::setUpdatedIndexFolders()
{
    classifyChanged(*this);
}

void IndexFolderAction::setDeletedIndexFolders()
{
    classifyDeleted(*this);
}

}  // namespace VELKIndexUtils
