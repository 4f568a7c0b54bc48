// Sorting the entries of an apply into added, updated and deleted by their
// "path". Each step indexes the other list's paths once, so a step costs
// time in proportion to the two lists' lengths; the lists come out exactly
// as a scan for the first matching entry would give them.
#include <velk/indexutils.h>

#include "apply/folder_list.h"

namespace VELKIndexUtils {

void IndexFolderAction::setUpdatedIndexFolders()
{
    addedFolders = Json::Value(Json::arrayValue);
    updatedFolders = Json::Value(Json::arrayValue);
    const auto storedPaths = identifyingPaths(oldFolders);
    for (const Json::Value& changed : entriesOf(changedFolders)) {
        const auto path = identifyingPath(changed);
        if (!path) {
            continue;
        }
        // The changed entry itself is kept, with its new members.
        if (storedPaths.count(*path) != 0) {
            updatedFolders.append(changed);
        } else {
            addedFolders.append(changed);
        }
    }
}

void IndexFolderAction::setDeletedIndexFolders()
{
    deletedFolders = Json::Value(Json::arrayValue);
    const auto keptPaths = identifyingPaths(newFolders);
    for (const Json::Value& stored : entriesOf(oldFolders)) {
        const auto path = identifyingPath(stored);
        if (path && keptPaths.count(*path) == 0) {
            deletedFolders.append(stored);
        }
    }
}

}  // namespace VELKIndexUtils
