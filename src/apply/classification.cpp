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
    const PathSet storedPaths(action.oldFolders);
    const EntryPaths changedPaths(action.changedFolders);
    action.addedFolders = Json::Value(Json::arrayValue);
    action.updatedFolders = Json::Value(Json::arrayValue);
    classifyChanged(action, changedPaths, storedPaths);
}

void classifyDeleted(IndexFolderAction& action)
{
    classifyDeleted(action, EntryPaths(action.newFolders));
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

namespace {

// Whether every stored entry that takes part has its path in the new list at
// its own place: then nothing is deleted. One pass in order, no set built,
// ending at the first difference.
bool keepsEveryStoredPathInPlace(const EntryPaths& newPaths, const Json::Value& stored)
{
    const Json::Value& storedEntries = entriesOf(stored);
    if (storedEntries.size() != newPaths.size()) {
        return false;
    }
    size_t index = 0;
    for (const Json::Value& entry : storedEntries) {
        if (identifyingPath(entry) != newPaths.identifyingPathOf(index++)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void classifyDeleted(IndexFolderAction& action, const EntryPaths& newPaths)
{
    action.deletedFolders = Json::Value(Json::arrayValue);
    if (keepsEveryStoredPathInPlace(newPaths, action.oldFolders)) {
        return;
    }
    const PathSet keptPaths(newPaths);
    for (const Json::Value& stored : entriesOf(action.oldFolders)) {
        const auto path = identifyingPath(stored);
        if (path && !keptPaths.contains(*path)) {
            action.deletedFolders.append(stored);
        }
    }
}

}  // namespace VELKIndexUtils
