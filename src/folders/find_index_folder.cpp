// SPDX-License-Identifier: MIT
// Which index folder entry governs a folder: the deepest entry whose "path"
// is the folder's share path or one of its ancestors.
#include <velk/indexutils.h>

#include "path/entry_path.h"
#include "folders/folder_state.h"
#include "path/share_path_views.h"
#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

namespace {

// The covering entry with the longest "path"; the first of equal length
// wins, and an empty "path" never does. Only objects whose "path" is a
// string take part, and nothing is inserted into the caller's list.
const Json::Value* deepestCoveringEntry(const Json::Value& folders, std::string_view sharePath)
{
    if (!folders.isArray()) {
        return nullptr;
    }
    const Json::Value* best = nullptr;
    std::string_view::size_type bestLength = 0;
    for (const Json::Value& entry : folders) {
        // Read in place: a lookup copies no entry's path.
        const auto entryPath = entryPathView(entry);
        if (entryPath && entryPath->size() > bestLength && liesWithin(sharePath, *entryPath)) {
            bestLength = entryPath->size();
            best = &entry;
        }
    }
    return best;
}

}  // namespace

int FindIndexFolderByPath(const Json::Value& folders, const char* path, const Json::Value** found)
{
    // A single entry or a scalar is no list: "not covered" would be a wrong
    // answer.
    if (path == nullptr || found == nullptr || !(folders.isArray() || folders.isNull())) {
        return -1;
    }
    // Refused before any look-up: the empty path has no share name, and a "."
    // or ".." component could reach a directory outside the share. So is a
    // folder whose real path leads out of every share.
    ShareRecordCache shares(FailedLookups::LeaveUnanswered);
    if (folderStateOfPath(path, shares) != FolderState::Present) {
        return -1;
    }
    const Json::Value* entry = deepestCoveringEntry(folders, path);
    if (entry == nullptr) {
        return 0;
    }
    *found = entry;
    return 1;
}

}  // namespace VELKIndexUtils
