// SPDX-License-Identifier: MIT
// Whether something is at a path, by lstat (a link is not followed). Only
// "no such file" says it is not there: any other failure (EACCES, EIO, ...)
// tells nothing about the place, and is told apart, so that no caller takes
// a look that failed for an answer. Internal: not exported.
#ifndef VELK_POSIX_PLACE_LOOK_H
#define VELK_POSIX_PLACE_LOOK_H

#include <string>

namespace VELKIndexUtils::posix {

enum class Presence {
    Absent,      // ENOENT, or ENOTDIR: a folder on the way is not one
    There,       // something is there, of any type
    CannotTell,  // the place cannot be looked at now
};

struct PlaceLook {
    Presence presence = Presence::Absent;
    int error = 0;  // CannotTell: the errno
};

PlaceLook lookAtPlace(const char* path);

// A place that could not be looked at: its path and the errno.
struct PlaceNotLookedAt {
    std::string path;
    int error = 0;
};

}  // namespace VELKIndexUtils::posix

#endif  // VELK_POSIX_PLACE_LOOK_H
