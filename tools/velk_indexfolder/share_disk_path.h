// From a share path to the folder on disk, the way the library finds it: the
// share service gives the share's location, the folder path is joined to it.
// Paths the library refuses are refused here too.
#ifndef VELK_INDEXFOLDER_SHARE_DISK_PATH_H
#define VELK_INDEXFOLDER_SHARE_DISK_PATH_H

#include <optional>
#include <string>

#include <json/json.h>

namespace indexfolder {

// The library's rule for a path it will turn into a disk path: not empty, no
// NUL byte, no "." or ".." component.
bool isAcceptableSharePath(const std::string& sharePath);

// The "path" of an entry when it is a string the library accepts.
std::optional<std::string> acceptableEntryPath(const Json::Value& entry);

enum class DiskPathProblem { None, Refused, UnknownShare };

struct DiskPath {
    DiskPathProblem problem = DiskPathProblem::None;
    std::string path;  // when problem is None
};

// Looks the share up (read only) and joins its location with the folder path.
DiskPath diskPathOf(const std::string& sharePath);

// stat, following symbolic links.
bool isDirectory(const std::string& diskPath);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_SHARE_DISK_PATH_H
