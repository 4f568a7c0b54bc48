// The share path helpers on views, for callers that read paths in place
// inside JSON values. Internal: not exported; getShareName and
// IsEqualOrSubPath are the same functions on strings.
#ifndef VELK_SHARE_PATH_VIEWS_H
#define VELK_SHARE_PATH_VIEWS_H

#include <string_view>

namespace VELKIndexUtils {

// "/photo/2010" -> "photo", a view into `path`. Throws std::out_of_range
// for "", like getShareName.
std::string_view shareNameOf(std::string_view path);

// `path` equals `parent` or lies below it, on whole components.
bool isEqualOrSubPath(std::string_view path, std::string_view parent);

}  // namespace VELKIndexUtils

#endif  // VELK_SHARE_PATH_VIEWS_H
