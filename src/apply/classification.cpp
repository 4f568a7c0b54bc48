// Each step indexes the other list's paths once, so a step costs time in
// proportion to the two lists' lengths; the lists come out exactly as a scan
// for the first matching entry would give them.
#include "apply/classification.h"

#include "apply/folder_list.h"

namespace VELKIndexUtils {

void classifyChanged(IndexFolderAction& action)
{
    action.addedFolders = Json::Value(Json::arrayValue);
    action.updatedFolders = Json::Value(Json::arrayValue);
    const auto storedPaths = identifyingPaths(action.oldFolders);
    for (const Json::Value& changed : entriesOf(action.changedFolders)) {
        const auto path = identifyingPath(changed);
        if (!path) {
            continue;
        }
        // The changed entry itself is kept, with its new members.
        if (storedPaths.count(*path) != 0) {
            action.updatedFolders.append(changed);
        } else {
            action.addedFolders.append(changed);
        }
    }
}

void classifyDeleted(IndexFolderAction& action)
{
    action.deletedFolders = Json::Value(Json::arrayValue);
    const auto keptPaths = identifyingPaths(action.newFolders);
    for (const Json::Value& stored : entriesOf(action.oldFolders)) {
        const auto path = identifyingPath(stored);
        if (path && keptPaths.count(*path) == 0) {
            action.deletedFolders.append(stored);
        }
    }
}

}  // namespace VELKIndexUtils
