// SPDX-License-Identifier: MIT
// Each step indexes the other list's paths once, so a step costs time in
// proportion to the two lists' lengths; the lists come out exactly as a scan
// for the first matching entry would give them.
#include "apply/classification.h"

#include "apply/folder_list.h"

namespace VELKIndexUtils {

void classifyChanged(IndexFolderAction& action)
{
    // The set first, the old lists freed after it: its one large block is
    // then taken before the free lists fill with the old entries' pieces,
    // which the copies below take up again.
    if (entriesOf(action.changedFolders).empty()) {
        // Nothing to sort: the stored paths are not indexed.
        action.addedFolders = Json::Value(Json::arrayValue);
        action.updatedFolders = Json::Value(Json::arrayValue);
        return;
    }
    const PathSet storedPaths(action.oldFolders);
    action.addedFolders = Json::Value(Json::arrayValue);
    action.updatedFolders = Json::Value(Json::arrayValue);
    for (const Json::Value& changed : entriesOf(action.changedFolders)) {
        const auto path = identifyingPath(changed);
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

void classifyDeleted(IndexFolderAction& action)
{
    const PathSet keptPaths(action.newFolders);
    action.deletedFolders = Json::Value(Json::arrayValue);
    for (const Json::Value& stored : entriesOf(action.oldFolders)) {
        const auto path = identifyingPath(stored);
        if (path && !keptPaths.contains(*path)) {
            action.deletedFolders.append(stored);
        }
    }
}

}  // namespace VELKIndexUtils
