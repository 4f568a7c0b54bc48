/*
 * Turns an index folder entry or a share path into a path on disk and tells whether a directory is
 * there. The path is read out of the entry and screened, its share is looked up, the share's
 * location is joined with the folder path, and stat gives the final answer. diskPathOf and
 * isExistingFolder do not screen what they are given, so a path from outside must pass
 * isAcceptableSharePath or acceptableEntryPath first.
 */
#include "path/entry_disk_path.h"

#include <sys/stat.h>

#include <velk/indexutils.h>

#include "shares/share_record_slot.h"

namespace VELKIndexUtils {

bool isAcceptableSharePath(const std::string& sharePath)
{
    if (sharePath.empty() || sharePath.find('\0') != std::string::npos) {
        return false;
    }
    std::string::size_type start = 0;
    // Equality lets a trailing slash yield one last empty component, which passes; for "a/b" start
    // goes 0, 2, 4 and the loop ends.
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

std::optional<std::string_view> entryPathView(const Json::Value& entry)
{
    if (!entry.isObject()) {
        return std::nullopt;
    }
    static constexpr char kPath[] = "path";
    const Json::Value* path = entry.find(kPath, kPath + sizeof kPath - 1);
    if (path == nullptr || !path->isString()) {
        return std::nullopt;
    }
    // getString gives the bytes in place, NUL bytes included, without a copy.
    const char* begin = nullptr;
    const char* end = nullptr;
    // A string value without a buffer counts as an empty path, not as a missing one;
    // acceptableEntryPath then refuses it.
    if (!path->getString(&begin, &end)) {
        return std::string_view();
    }
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

std::optional<std::string> acceptableEntryPath(const Json::Value& entry)
{
    const auto path = entryPathView(entry);
    if (!path) {
        return std::nullopt;
    }
    // Copied, so the result outlives changes to the entry.
    std::string sharePath(*path);
    if (!isAcceptableSharePath(sharePath)) {
        return std::nullopt;
    }
    return sharePath;
}

std::optional<std::string> diskPathOf(const std::string& sharePath, ShareRecord** record)
{
    const std::string shareName = getShareName(sharePath);
    // A zero return alone is not enough: the record is dereferenced below, so it must be there
    // too.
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
    // Any stat failure gives false, so a folder that cannot be reached looks the same as a missing
    // one.
    return stat(diskPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isExistingFolder(const std::string& sharePath)
{
    ShareRecordSlot record;
    const auto diskPath = diskPathOf(sharePath, record.address());
    return diskPath && isDirectory(*diskPath);
}

}  // namespace VELKIndexUtils
