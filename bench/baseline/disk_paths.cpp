// SPDX-License-Identifier: MIT
#include "baseline/disk_paths.h"

#include <sys/stat.h>
#include <unordered_map>

#include <velk/indexutils.h>

#include "platform/velk_platform.h"

namespace baseline {

std::vector<std::string> diskPathsOf(const Json::Value& folders)
{
    std::unordered_map<std::string, std::string> locations;
    std::vector<std::string> diskPaths;
    ShareRecord* record = nullptr;
    for (const Json::Value& entry : folders) {
        const std::string path = entry["path"].asString();
        const std::string share = VELKIndexUtils::getShareName(path);
        auto location = locations.find(share);
        // Asks the service only while the share has no stored location, so 100 entries over 10
        // known shares cost 10 look-ups. The location is copied into the map because the next
        // look-up passes the same record again.
        if (location == locations.end() && VELKShareGet(share.c_str(), &record) == 0) {
            location = locations.emplace(share, record->location).first;
        }
        // An unknown share still gets its slot, so result i belongs to entry i; isFolder turns the
        // empty string down without a stat.
        diskPaths.push_back(location == locations.end()
                                ? std::string()
                                : VELKIndexUtils::appendPath(location->second,
                                                             VELKIndexUtils::getFolderPath(path)));
    }
    // Still null when no look-up was made, as for an empty list.
    if (record != nullptr) {
        VELKShareFree(record);
    }
    return diskPaths;
}

bool isFolder(const std::string& diskPath)
{
    struct stat info;
    return !diskPath.empty() && stat(diskPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace baseline
