#include "share_disk_path.h"

#include <sys/stat.h>

#include <velk/indexutils.h>

#include "platform/velk_platform.h"

namespace indexfolder {

bool isAcceptableSharePath(const std::string& sharePath)
{
    if (sharePath.empty() || sharePath.find('\0') != std::string::npos) {
        return false;
    }
    std::string::size_type start = 0;
    while (start <= sharePath.size()) {
        std::string::size_type end = sharePath.find('/', start);
        if (end == std::string::npos) {
            end = sharePath.size();
        }
        const std::string component = sharePath.substr(start, end - start);
        if (component == "." || component == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::optional<std::string> acceptableEntryPath(const Json::Value& entry)
{
    if (!entry.isObject()) {
        return std::nullopt;
    }
    const Json::Value* path = entry.find("path", "path" + 4);
    if (path == nullptr || !path->isString() || !isAcceptableSharePath(path->asString())) {
        return std::nullopt;
    }
    return path->asString();
}

DiskPath diskPathOf(const std::string& sharePath)
{
    DiskPath result;
    if (!isAcceptableSharePath(sharePath)) {
        result.problem = DiskPathProblem::Refused;
        return result;
    }
    const std::string shareName = VELKIndexUtils::getShareName(sharePath);
    ShareRecord* record = nullptr;
    const bool found = VELKShareGet(shareName.c_str(), &record) == 0 && record != nullptr;
    if (found) {
        const char* location = record->location != nullptr ? record->location : "";
        result.path =
            VELKIndexUtils::appendPath(location, VELKIndexUtils::getFolderPath(sharePath));
    } else {
        result.problem = DiskPathProblem::UnknownShare;
    }
    // Released whatever the look-up returned, as the share service asks.
    if (record != nullptr) {
        VELKShareFree(record);
    }
    return result;
}

bool isDirectory(const std::string& diskPath)
{
    struct stat info;
    return stat(diskPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace indexfolder
