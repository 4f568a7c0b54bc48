// SPDX-License-Identifier: MIT
#include "reliability_json.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "support/json_test_helpers.h"
#include "support/test_support.h"

namespace reliability {

std::string reportText(const Json::Value& value)
{
    return value.toStyledString();
}

// The flags follow the index, so their four combinations repeat every six entries: entry 0 sets
// both, entry 1 neither, entry 2 only the first. Different tags change the names but not the
// paths.
Json::Value folderList(const std::string& share, int count, const std::string& tag)
{
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        list.append(testsupport::indexFolderEntry(
            tag + " folder number " + std::to_string(i) + " with a long display name",
            "/" + share + "/f" + std::to_string(i), i % 2 == 0, i % 3 == 0, false, false));
    }
    return list;
}

// Uses lstat, so a link is reported and not entered, and a link cycle cannot make the recursion
// endless. Any lstat failure reads as "missing".
Json::Value describePath(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        return "missing";
    }
    if (S_ISLNK(info.st_mode)) {
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        // readlink adds no terminating null, so the returned length bounds the string.
        return "link:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (S_ISDIR(info.st_mode)) {
        // Starts as an object so that an empty directory compares as {} and not as null.
        Json::Value entries(Json::objectValue);
        for (const auto& name : testsupport::listDir(path)) {
            entries[name] = describePath(path + "/" + name);
        }
        return entries;
    }
    return "file:" + testsupport::readFile(path);
}

}  // namespace reliability
