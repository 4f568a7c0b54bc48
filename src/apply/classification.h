// SPDX-License-Identifier: MIT
// Sorting the entries of an apply into added, updated and deleted by their
// "path". Internal: not exported; the members setUpdatedIndexFolders and
// setDeletedIndexFolders are these.
#ifndef VELK_APPLY_CLASSIFICATION_H
#define VELK_APPLY_CLASSIFICATION_H

#include <velk/indexutils.h>

namespace VELKIndexUtils {

// Refills addedFolders and updatedFolders from changedFolders against
// oldFolders.
void classifyChanged(IndexFolderAction& action);

// Refills deletedFolders: the entries of oldFolders that newFolders no
// longer holds.
void classifyDeleted(IndexFolderAction& action);

}  // namespace VELKIndexUtils

#endif  // VELK_APPLY_CLASSIFICATION_H
