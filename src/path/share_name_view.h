// The share name of a share path without copying it. Internal: not
// exported; getShareName is the same cut returning a copy.
#ifndef VELK_SHARE_NAME_VIEW_H
#define VELK_SHARE_NAME_VIEW_H

#include <string_view>

namespace VELKIndexUtils {

// "/photo/2010" -> "photo", a view into `path`. Throws std::out_of_range
// for "", like getShareName.
std::string_view shareNameOf(std::string_view path);

}  // namespace VELKIndexUtils

#endif  // VELK_SHARE_NAME_VIEW_H
