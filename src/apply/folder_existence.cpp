// SPDX-License-Identifier: MIT
// Dropping the entries of a list whose folders are not existing directories.
#include <velk/indexutils.h>

#include "apply/folder_list.h"
#include "path/folder_state.h"
#include "shares/share_directory.h"

namespace VELKIndexUtils {

void IndexFolderAction::checkFoldersExist(Json::Value& folders)
{
    // Each share is looked up once for the whole list.
    ShareDirectory shares(false);
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& entry : entriesOf(folders)) {
        if (folderStateOf(entry, shares) == FolderState::Present) {
            kept.append(entry);
        }
    }
    folders = std::move(kept);
}

}  // namespace VELKIndexUtils
