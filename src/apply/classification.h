// SPDX-License-Identifier: MIT
// Sorting the entries of an apply into added, updated and deleted by their
// "path". Internal: not exported; the members setUpdatedIndexFolders and
// setDeletedIndexFolders are these.
#ifndef VELK_APPLY_CLASSIFICATION_H
#define VELK_APPLY_CLASSIFICATION_H

#include <velk/indexutils.h>

#include "apply/entry_paths.h"
#include "apply/folder_list.h"

namespace VELKIndexUtils {

// Refills addedFolders and updatedFolders from changedFolders against
// oldFolders.
void classifyChanged(IndexFolderAction& action);

// Refills deletedFolders: the entries of oldFolders that newFolders no
// longer holds.
void classifyDeleted(IndexFolderAction& action);

// The same for an apply, which took the paths of its lists once:
// `changedPaths` are changedFolders', `storedPaths` oldFolders', `newPaths`
// newFolders'. addedFolders and updatedFolders must be empty arrays.
void classifyChanged(IndexFolderAction& action, const EntryPaths& changedPaths,
                     const PathSet& storedPaths);
void classifyDeleted(IndexFolderAction& action, const EntryPaths& newPaths);

}  // namespace VELKIndexUtils

#endif  // VELK_APPLY_CLASSIFICATION_H
