// SPDX-License-Identifier: MIT
#include "support/three_share_device.h"

#include "support/json_test_helpers.h"
#include "support/test_support.h"

namespace threeshares {

// Puts a share's volume in front of its path to place it in the sandbox; makeFolders creates
// folders at those places, while listOfPaths keeps the share paths as given.
std::string volumeOf(const std::string& share)
{
    return share == "docs" ? "/vol1" : share == "films" ? "/vol2" : "/vol3";
}

std::string locationOf(const std::string& share)
{
    return testsupport::rooted(volumeOf(share) + "/" + share);
}

std::string diskPathOf(const std::string& sharePath)
{
    // "/films/f" has its second slash at 6, so 5 characters give "films"; for "/docs", npos - 1
    // still takes the whole rest.
    const std::string share = sharePath.substr(1, sharePath.find('/', 1) - 1);
    return testsupport::rooted(volumeOf(share) + sharePath);
}

void makeFolders(const std::vector<std::string>& sharePaths)
{
    for (const std::string& path : sharePaths) {
        testsupport::makeDirs(diskPathOf(path));
    }
}

Json::Value listOfPaths(const std::vector<std::string>& sharePaths)
{
    // Typed as an array so that no paths give an empty list, not null.
    Json::Value list(Json::arrayValue);
    for (const std::string& path : sharePaths) {
        list.append(testsupport::folderEntry(path));
    }
    return list;
}

}  // namespace threeshares
