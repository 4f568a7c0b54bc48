// SPDX-License-Identifier: MIT
// The exported share path helpers: the view functions of
// path/share_path_views.h on strings, and getVolumePath.
#include <velk/indexutils.h>

#include "path/share_path_views.h"

namespace VELKIndexUtils {

std::string getVolumePath(std::string path)
{
    // The volume is the first component of a disk path, cut like a share name.
    const auto sep = path.size() < 2 ? std::string::npos : path.find('/', 1);
    return sep == std::string::npos ? path : path.substr(0, sep);
}

std::string getShareName(std::string path)
{
    return std::string(shareNameOf(path));
}

std::string getFolderPath(std::string path)
{
    return std::string(folderPathOf(path));
}

std::string appendPath(std::string first, std::string second)
{
    return joinedPath(first, second);
}

bool IsEqualOrSubPath(const std::string& path, const std::string& parent)
{
    return liesWithin(path, parent);
}

}  // namespace VELKIndexUtils
