// SPDX-License-Identifier: MIT
#include "commands/share_path_completion.h"

#include <dirent.h>

#include <set>
#include <string_view>

#include <velk/indexutils.h>

#include "output/json_words.h"
#include "command_interface/velk_command_interface.h"

namespace indexfolder {

namespace {

bool beginsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A line of the output holds one path: a path with a line break in it could
// only be offered cut in two.
void offer(std::set<std::string>& offered, const std::string& path, const std::string& prefix)
{
    if (beginsWith(path, prefix) && path.find('\n') == std::string::npos) {
        offered.insert(path);
    }
}

// "/docs" of "/docs/reports"; the path itself when it is a share.
std::string shareOf(const std::string& sharePath)
{
    return sharePath.substr(0, sharePath.find('/', 1));
}

void offerListedPaths(std::set<std::string>& offered, const std::string& prefix)
{
    const Json::Value list = VELKIndexUtils::IndexFolderConfLoad();
    if (!list.isArray()) {
        return;
    }
    for (const Json::Value& element : list) {
        const Json::Value* path = memberOf(element, "path");
        if (path == nullptr || !path->isString() || !beginsWith(path->asString(), "/")) {
            continue;
        }
        offer(offered, path->asString(), prefix);
        offer(offered, shareOf(path->asString()), prefix);
    }
}

// An existing folder inside the shares, as an entry's folder must be: a
// typed ".." component, or a link that leads out of the shares, is refused.
bool isFolderInsideShares(const std::string& sharePath, VELKIndexUtils::ShareRecordCache& shares)
{
    return VELKIndexUtils::folderStateOfPath(sharePath, shares) ==
           VELKIndexUtils::FolderState::Present;
}

// "/docs/re": the folders of /docs's location that begin with "re".
void offerFolders(std::set<std::string>& offered, const std::string& prefix)
{
    const std::size_t lastSlash = prefix.rfind('/');
    if (lastSlash == 0 || lastSlash == std::string::npos) {
        return;
    }
    const std::string parent = prefix.substr(0, lastSlash);
    const std::string typed = prefix.substr(lastSlash + 1);
    VELKIndexUtils::ShareRecordCache shares;
    if (!isFolderInsideShares(parent, shares)) {
        return;
    }
    const auto diskParent = shares.diskPathOf(parent);
    if (!diskParent) {
        return;
    }
    DIR* folder = opendir(diskParent->c_str());
    if (folder == nullptr) {
        return;
    }
    while (const dirent* item = readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == ".." || (name[0] == '.' && !beginsWith(typed, "."))) {
            continue;
        }
        if (beginsWith(name, typed) && isFolderInsideShares(parent + "/" + name, shares)) {
            offer(offered, parent + "/" + name, prefix);
        }
    }
    closedir(folder);
}

// "/d": the shares whose names begin with "d", from a walk of the share
// database (one that cannot be opened offers none, and logs nothing).
void offerShares(std::set<std::string>& offered, const std::string& prefix)
{
    if (prefix.find('/', 1) != std::string::npos || (!prefix.empty() && prefix[0] != '/')) {
        return;
    }
    VELKIndexUtils::walkShareRecords(
        [&offered, &prefix](ShareRecord& share) {
            if (share.name != nullptr && share.name[0] != '\0') {
                offer(offered, std::string("/") + share.name, prefix);
            }
        },
        VELKIndexUtils::WalkLog::Nothing);
}

}  // namespace

std::string sharePathCompletions(const std::string& prefix)
{
    std::set<std::string> offered;
    offerListedPaths(offered, prefix);
    offerShares(offered, prefix);
    offerFolders(offered, prefix);
    std::string lines;
    for (const std::string& path : offered) {
        lines += path + "\n";
    }
    return lines;
}

}  // namespace indexfolder
