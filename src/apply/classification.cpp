// SPDX-License-Identifier: MIT
// Each step indexes the other list's paths once, so a step costs time in
// proportion to the two lists' lengths; the lists come out exactly as a scan
// for the first matching entry would give them.
#include "apply/classification.h"

#include "apply/folder_list.h"

namespace VELKIndexUtils {

void classifyChanged(IndexFolderAction& action)
{
    // The tables first, the old lists freed after them: their large blocks
    // are then taken before the free lists fill with the old entries'
    // pieces, which the copies take up again.
    if (entriesOf(action.changedFolders).empty()) {
        // Nothing to sort: the stored paths are not indexed.
        action.addedFolders = Json::Value(Json::arrayValue);
        action.updatedFolders = Json::Value(Json::arrayValue);
        return;
    }
    const PathSet storedPaths{EntryPaths(action.oldFolders)};
    const EntryPaths changedPaths(action.changedFolders);
    action.addedFolders = Json::Value(Json::arrayValue);
    action.updatedFolders = Json::Value(Json::arrayValue);
    classifyChanged(action, changedPaths, storedPaths);
}

void classifyDeleted(IndexFolderAction& action)
{
    classifyDeleted(action, EntryPaths(action.newFolders), EntryPaths(action.oldFolders));
}

void classifyChanged(IndexFolderAction& action, const EntryPaths& changedPaths,
                     const PathSet& storedPaths)
{
    size_t index = 0;
    for (const Json::Value& changed : entriesOf(action.changedFolders)) {
        const auto path = changedPaths.identifyingPathOf(index++);
        if (!path) {
            continue;
        }
        // The changed entry itself is kept, with its new members.
        if (storedPaths.contains(*path)) {
            action.updatedFolders.append(changed);
        } else {
            action.addedFolders.append(changed);
        }
    }
}

void classifyDeleted(IndexFolderAction& action, const EntryPaths& newPaths,
                     const EntryPaths& storedPaths)
{
    action.deletedFolders = Json::Value(Json::arrayValue);
    // The common apply keeps every stored entry in its place: then nothing
    // is deleted, told by one pass in order, with no set of paths built.
    if (newPaths.sameIdentifyingPaths(storedPaths)) {
        return;
    }
    const PathSet keptPaths(newPaths);
    size_t index = 0;
    for (const Json::Value& stored : entriesOf(action.oldFolders)) {
        const auto path = storedPaths.identifyingPathOf(index++);
        if (path && !keptPaths.contains(*path)) {
            action.deletedFolders.append(stored);
        }
    }
}

}  // namespace VELKIndexUtils
