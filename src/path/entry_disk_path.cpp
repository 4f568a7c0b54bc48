#include "path/entry_disk_path.h"

#include <sys/stat.h>

#include <velk/indexutils.h>

#include "platform/share_record_slot.h"

namespace VELKIndexUtils {

bool isAcceptableSharePath(const std::string& sharePath)
{
    if (sharePath.empty() || sharePath.find('\0') != std::string::npos) {
        return false;
    }
    std::string::size_type start = 0;
    while (start <= sharePath.size()) {
        auto end = sharePath.find('/', start);
        if (end == std::string::npos) {
            end = sharePath.size();
        }
        const auto component = sharePath.compare(start, end - start, ".") == 0 ||
                                sharePath.compare(start, end - start, "..") == 0;
        if (component) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::optional<std::string> entryPathString(const Json::Value& entry)
{
    if (!entry.isObject()) {
        return std::nullopt;
    }
    static constexpr char kPath[] = "path";
    const Json::Value* path = entry.find(kPath, kPath + sizeof kPath - 1);
    if (path == nullptr || !path->isString()) {
        return std::nullopt;
    }
    return path->asString();
}

std::optional<std::string> acceptableEntryPath(const Json::Value& entry)
{
    auto path = entryPathString(entry);
    if (!path || !isAcceptableSharePath(*path)) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> diskPathOf(const std::string& sharePath, ShareRecord** record)
{
    const std::string shareName = getShareName(sharePath);
    if (VELKShareGet(shareName.c_str(), record) != 0 || *record == nullptr) {
        return std::nullopt;
    }
    // A record without a location places the share nowhere; joining "" with
    // the folder path would name a folder below the root instead.
    const char* location = (*record)->location;
    if (location == nullptr || *location == '\0') {
        return std::nullopt;
    }
    return appendPath(location, getFolderPath(sharePath));
}

bool isDirectory(const std::string& diskPath)
{
    struct stat info;
    return stat(diskPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isExistingFolder(const std::string& sharePath)
{
    ShareRecordSlot record;
    const auto diskPath = diskPathOf(sharePath, record.address());
    return diskPath && isDirectory(*diskPath);
}

}  // namespace VELKIndexUtils
