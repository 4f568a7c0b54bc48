// SPDX-License-Identifier: MIT
#include "config/index_folder_entry.h"

namespace VELKIndexUtils {

// Builds folder entries as JSON objects and matches stored default paths by text alone, without
// consulting the file system.
Json::Value makeIndexFolder(const std::string& name, const std::string& path, bool photo,
                            bool music, bool video, bool isDefault)
{
    Json::Value entry;
    entry["name"] = name;
    entry["path"] = path;
    entry["photo"] = photo;
    entry["music"] = music;
    entry["video"] = video;
    entry["default"] = isDefault;
    return entry;
}

bool storedPathMatchesDefault(const std::string& derivedPath, const std::string& storedPath)
{
    if (storedPath == derivedPath) {
        return true;
    }
    // The size check guarantees that back() has a character to read. For "/a", "/a/" matches;
    // "/a//" and "/ab" do not.
    return storedPath.size() == derivedPath.size() + 1 && storedPath.back() == '/' &&
           storedPath.compare(0, derivedPath.size(), derivedPath) == 0;
}

}  // namespace VELKIndexUtils
