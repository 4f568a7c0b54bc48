// SPDX-License-Identifier: MIT
// The share path helpers on views, for callers that read paths in place
// inside JSON values. Internal: not exported; the exported getShareName,
// getFolderPath, appendPath and IsEqualOrSubPath are these on strings.
#ifndef VELK_SHARE_PATH_VIEWS_H
#define VELK_SHARE_PATH_VIEWS_H

#include <string>
#include <string_view>

namespace VELKIndexUtils {

// "/photo/2010" -> "photo", a view into `path`. Throws std::out_of_range
// for "", like getShareName.
std::string_view shareNameOf(std::string_view path);

// "/photo/2010/trip" -> "2010/trip", a view into `path`; "" for the share
// itself.
std::string_view folderPathOf(std::string_view path);

// `first` and `second` joined with exactly one "/" at the seam, as
// appendPath joins them.
std::string joinedPath(std::string_view first, std::string_view second);

// `path` equals `parent` or lies below it, on whole components.
bool liesWithin(std::string_view path, std::string_view parent);

}  // namespace VELKIndexUtils

#endif  // VELK_SHARE_PATH_VIEWS_H
