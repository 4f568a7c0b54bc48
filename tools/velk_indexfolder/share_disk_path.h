// From a share path to the folder on disk, for what the command prints: the
// library's own rules (src/path/entry_disk_path.h), with the reason when a
// share path gives no disk path.
#ifndef VELK_INDEXFOLDER_SHARE_DISK_PATH_H
#define VELK_INDEXFOLDER_SHARE_DISK_PATH_H

#include <string>

#include "path/entry_path.h"

namespace indexfolder {

using VELKIndexUtils::acceptableEntryPath;

enum class DiskPathProblem { None, Refused, UnknownShare };

struct DiskPath {
    DiskPathProblem problem = DiskPathProblem::None;
    std::string path;  // when problem is None
};

// Looks the share up (read only) and joins its location with the folder path.
DiskPath diskPathOf(const std::string& sharePath);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_SHARE_DISK_PATH_H
