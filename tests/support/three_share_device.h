// SPDX-License-Identifier: MIT
// The device that the tests on share look-ups, share walks and folders that
// cannot be checked lay out: the share docs on /vol1, films on /vol2 and pics
// on /vol3, each with real folders in the sandbox. Only the paths and the
// folders live here; which shares the platform knows (and with which bits)
// is each test's own, since that is what the tests vary.
#ifndef VELK_THREE_SHARE_DEVICE_H
#define VELK_THREE_SHARE_DEVICE_H

#include <string>
#include <vector>

#include <json/json.h>

namespace threeshares {

// "/vol1" for docs, "/vol2" for films, "/vol3" for any other share.
std::string volumeOf(const std::string& share);
// The share's folder in the sandbox: rooted("/vol1/docs").
std::string locationOf(const std::string& share);
// A share path's folder in the sandbox: "/films/f" is rooted("/vol2/films/f").
std::string diskPathOf(const std::string& sharePath);
// Makes the folder of each share path ("/docs/a") in the sandbox.
void makeFolders(const std::vector<std::string>& sharePaths);
// A list of one folderEntry (video, not default) for each share path, in order.
Json::Value listOfPaths(const std::vector<std::string>& sharePaths);

}  // namespace threeshares

#endif  // VELK_THREE_SHARE_DEVICE_H
