/*
 * Maps a share path to its disk location, refusing an unacceptable path before any share is looked
 * up, so Refused wins over UnknownShare and path is filled only on success.
 */
#include "share_disk_path.h"

#include "shares/share_directory.h"

namespace indexfolder {

DiskPath diskPathOf(const std::string& sharePath)
{
    DiskPath result;
    if (!VELKIndexUtils::isAcceptableSharePath(sharePath)) {
        result.problem = DiskPathProblem::Refused;
        return result;
    }
    VELKIndexUtils::ShareDirectory shares(false);
    const auto diskPath = shares.diskPathOf(sharePath);
    if (diskPath) {
        result.path = *diskPath;
    } else {
        result.problem = DiskPathProblem::UnknownShare;
    }
    return result;
}

}  // namespace indexfolder
