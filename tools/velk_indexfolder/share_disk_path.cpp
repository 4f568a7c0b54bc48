#include "share_disk_path.h"

namespace indexfolder {

DiskPath diskPathOf(const std::string& sharePath)
{
    DiskPath result;
    if (!VELKIndexUtils::isAcceptableSharePath(sharePath)) {
        result.problem = DiskPathProblem::Refused;
        return result;
    }
    ShareRecord* record = nullptr;
    const auto diskPath = VELKIndexUtils::diskPathOf(sharePath, &record);
    // Released whatever the look-up returned, as the share service asks.
    if (record != nullptr) {
        VELKShareFree(record);
    }
    if (diskPath) {
        result.path = *diskPath;
    } else {
        result.problem = DiskPathProblem::UnknownShare;
    }
    return result;
}

}  // namespace indexfolder
