// SPDX-License-Identifier: MIT
#include "fuzz_oracles.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "fuzz_device.h"
#include "support/indexer_runs.h"
#include "support/json_test_helpers.h"

namespace fuzzoracle {

// Works out the expected answers from the device's share table and the real disk, and ends the
// process when a harness finds a difference. isKeptEntry shows the whole path: the text is checked
// first, then mapped to a disk path, then looked up with stat and realpath. The disk checks need
// the folders from layOutOnce to exist.
void require(bool holds, const std::string& what)
{
    if (!holds) {
        fprintf(stderr, "broken: %s\n", what.c_str());
        abort();
    }
}

bool isAcceptableSharePath(const std::string& path)
{
    return !path.empty() && path.find('\0') == std::string::npos &&
           !testsupport::hasDotComponent(path);
}

bool pathOf(const Json::Value& element, std::string* path)
{
    if (!element.isObject() || !element.isMember("path") || !element["path"].isString()) {
        return false;
    }
    *path = element["path"].asString();
    return true;
}

std::string locationOfShare(const std::string& shareName)
{
    for (const auto& share : fuzzdevice::shares()) {
        if (share.name == shareName) {
            return share.location;
        }
    }
    return "";
}

// Needs a path that is not empty, since substr(1) throws on an empty string; callers test
// isAcceptableSharePath first. For "/docs/a/c" the search from index 1 stops at 5, giving the
// share "docs" and the folder "a/c". "//docs" gives an empty share name and so no disk path.
std::string diskPathOf(const std::string& sharePath)
{
    const size_t end = sharePath.find('/', 1);
    const std::string shareName =
        sharePath.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    const std::string location = locationOfShare(shareName);
    if (location.empty()) {
        return "";
    }
    const std::string folder = end == std::string::npos ? "" : sharePath.substr(end + 1);
    if (folder.empty()) {
        return location;
    }
    // "/docs//a" leaves the folder "/a", which already brings its separator.
    return folder[0] == '/' ? location + folder : location + "/" + folder;
}

bool isDirectory(const std::string& diskPath)
{
    struct stat info;
    return stat(diskPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

std::string realPathOf(const std::string& path)
{
    // With a null buffer realpath allocates the result, which must be freed here. An empty string
    // stands for a path that does not resolve.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return "";
    }
    std::string result(resolved);
    free(resolved);
    return result;
}

bool liesWithin(const std::string& path, const std::string& parent)
{
    // The character after the prefix must be "/", so "/vol1/docs2" is not within "/vol1/docs".
    return path.compare(0, parent.size(), parent) == 0 &&
           (path.size() == parent.size() || path[parent.size()] == '/');
}

}  // namespace

bool leadsOutOfTheShares(const std::string& diskPath)
{
    std::string existing = diskPath;
    std::string real = realPathOf(existing);
    // Cuts one component at a time until something resolves: for a missing folder directly in a
    // share, that is the share's own folder. When the cuts leave nothing, "/" is tried, which ends
    // the loop.
    while (real.empty() && existing.find('/') != std::string::npos) {
        existing.erase(existing.rfind('/'));
        real = realPathOf(existing.empty() ? "/" : existing);
    }
    for (const auto& share : fuzzdevice::shares()) {
        // Both sides are real paths, so a link into any share counts as inside, even when it is
        // not the share the path names.
        if (liesWithin(real, realPathOf(share.location))) {
            return false;
        }
    }
    return true;
}

bool isKeptEntry(const Json::Value& element)
{
    std::string path;
    if (!pathOf(element, &path) || !isAcceptableSharePath(path) ||
        !testsupport::survivesStorage(path)) {
        return false;
    }
    const std::string diskPath = diskPathOf(path);
    return !diskPath.empty() && isDirectory(diskPath) && !leadsOutOfTheShares(diskPath);
}

}  // namespace fuzzoracle
