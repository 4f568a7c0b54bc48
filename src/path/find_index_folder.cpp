// Which index folder entry governs a folder: the deepest entry whose "path"
// is the folder's share path or one of its ancestors.
#include <velk/indexutils.h>

#include "path/entry_disk_path.h"
#include "path/share_path_views.h"

namespace VELKIndexUtils {

namespace {

// The covering entry with the longest "path"; the first of equal length
// wins, and an empty "path" never does. Only objects whose "path" is a
// string take part, and nothing is inserted into the caller's list.
const Json::Value* deepestCoveringEntry(const Json::Value& folders, const std::string& sharePath)
{
    if (!folders.isArray()) {
        return nullptr;
    }
    const Json::Value* best = nullptr;
    std::string::size_type bestLength = 0;
    for (const Json::Value& entry : folders) {
        // Read in place: a lookup copies no entry's path.
        const auto entryPath = entryPathView(entry);
        if (entryPath && entryPath->size() > bestLength &&
            isEqualOrSubPath(sharePath, *entryPath)) {
            bestLength = entryPath->size();
            best = &entry;
        }
    }
    return best;
}

}  // namespace

int FindIndexFolderByPath(const Json::Value& folders, const char* path, const Json::Value** found)
{
    if (path == nullptr || found == nullptr) {
        return -1;
    }
    const std::string sharePath = path;
    // Refused before any look-up: the empty path has no share name, and a "."
    // or ".." component could reach a directory outside the share.
    if (!isAcceptableSharePath(sharePath)) {
        return -1;
    }
    if (!isExistingFolder(sharePath)) {
        return -1;
    }
    const Json::Value* entry = deepestCoveringEntry(folders, sharePath);
    if (entry == nullptr) {
        return 0;
    }
    *found = entry;
    return 1;
}

}  // namespace VELKIndexUtils
