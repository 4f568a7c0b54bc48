// Dropping the entries of a list whose folders are not existing directories.
#include <velk/indexutils.h>

#include "apply/folder_list.h"
#include "config/storable_text.h"
#include "path/entry_disk_path.h"

namespace VELKIndexUtils {

namespace {

// An entry names an existing folder when its path is acceptable, the share
// service knows its share and the disk path is a directory (symbolic links
// followed). Paths that are refused are never looked up. So is a path that
// the configuration file could not store as given (not UTF-8): kept, it would
// be saved altered and no longer name its folder.
bool folderExists(const Json::Value& entry)
{
    const auto sharePath = acceptableEntryPath(entry);
    return sharePath && isStorableText(*sharePath) && isExistingFolder(*sharePath);
}

}  // namespace

void IndexFolderAction::checkFoldersExist(Json::Value& folders)
{
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& entry : entriesOf(folders)) {
        if (folderExists(entry)) {
            kept.append(entry);
        }
    }
    folders = std::move(kept);
}

}  // namespace VELKIndexUtils
