// SPDX-License-Identifier: MIT
#include "posix/place_look.h"

#include <sys/stat.h>

#include <cerrno>

#include "posix/system_calls.h"

namespace VELKIndexUtils::posix {

PlaceLook lookAtPlace(const char* path)
{
    struct stat info;
    // A dangling link still counts as There, since lstat succeeds on the link itself.
    if (sys.lstat(path, &info) == 0) {
        return {Presence::There, 0};
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return {Presence::Absent, 0};
    }
    // No other call may come between lstat and this read of errno.
    return {Presence::CannotTell, errno};
}

}  // namespace VELKIndexUtils::posix
