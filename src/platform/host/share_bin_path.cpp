// SPDX-License-Identifier: MIT
// VELKShareBinPathGet: the part of a location that stands before the
// directory of the share it belongs to, such as /vol1 for /vol1/photo or for
// /vol1/photo/2024/summer.
//
// The share is the one with the deepest location that equals the given
// location or lies above it on whole components ("/vol1/photo" explains
// "/vol1/photo/x" but not "/vol1/photos"). The bin path is that share
// location's parent without a trailing "/"; for a share directly below the
// root, such as /photo, it is the empty string.
//
// Trailing "/" of the given location and of the stored locations are ignored
// ("/vol1/photo/" gives /vol1). Nothing else is normalised: "//", "." and
// ".." are compared as they stand. Stored locations that are not absolute, or
// are the root itself, explain nothing.
//
// Result 0 with the bin path in the buffer, or -1 with the code EINVAL (null
// arguments, a size below 1, a location that does not begin with "/"),
// ENOENT (no share explains the location, or no database), ERANGE (the bin
// path and its NUL do not fit; the buffer is left untouched).
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/host/last_error.h"
#include "platform/host/platform_export.h"
#include "platform/host/share_database.h"
#include "platform/velk_platform.h"

namespace velkhost {

namespace {

std::string withoutTrailingSlashes(std::string path)
{
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool explains(const std::string& shareLocation, const std::string& location)
{
    if (location.compare(0, shareLocation.size(), shareLocation) != 0) {
        return false;
    }
    return location.size() == shareLocation.size() || location[shareLocation.size()] == '/';
}

// The deepest usable share location that explains the location, or "".
std::string deepestShareLocation(const std::vector<StoredShare>& shares,
                                 const std::string& location)
{
    std::string deepest;
    for (const StoredShare& share : shares) {
        const std::string shareLocation = withoutTrailingSlashes(share.location);
        if (shareLocation.empty() || shareLocation.front() != '/') {
            continue;
        }
        if (shareLocation.size() > deepest.size() && explains(shareLocation, location)) {
            deepest = shareLocation;
        }
    }
    return deepest;
}

int binPathOf(const char* location, char* binPath, int size)
{
    if (location == nullptr || binPath == nullptr || size < 1 || location[0] != '/') {
        return failWith(EINVAL);
    }
    std::vector<StoredShare> shares;
    if (const int error = loadShares(shares)) {
        return failWith(error);
    }
    const std::string shareLocation =
        deepestShareLocation(shares, withoutTrailingSlashes(location));
    if (shareLocation.empty()) {
        return failWith(ENOENT);
    }
    const std::string parent =
        withoutTrailingSlashes(shareLocation.substr(0, shareLocation.rfind('/')));
    if (parent.size() >= static_cast<size_t>(size)) {
        return failWith(ERANGE);
    }
    memcpy(binPath, parent.c_str(), parent.size() + 1);
    return 0;
}

}  // namespace

}  // namespace velkhost

extern "C" VELK_PLATFORM_EXPORT int VELKShareBinPathGet(const char* location, char* binPath,
                                                        int size)
{
    try {
        return velkhost::binPathOf(location, binPath, size);
    } catch (const std::bad_alloc&) {
        return velkhost::failWith(ENOMEM);
    }
}
