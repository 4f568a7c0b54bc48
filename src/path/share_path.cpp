// Cutting and joining share paths. Pure string functions: no normalisation,
// "/" is the only separator, every comparison is byte for byte.
#include <velk/indexutils.h>

#include "path/share_path_views.h"

namespace VELKIndexUtils {

namespace {

// Index of the first "/" at index 1 or later: the "/" that ends the first
// component. Index 0 is taken to be the leading "/" and never examined.
std::string::size_type separatorPosition(const std::string& path)
{
    if (path.size() < 2) {
        return std::string::npos;
    }
    return path.find('/', 1);
}

}  // namespace

std::string getVolumePath(std::string path)
{
    const auto sep = separatorPosition(path);
    return sep == std::string::npos ? path : path.substr(0, sep);
}

std::string_view shareNameOf(std::string_view path)
{
    const auto sep = path.size() < 2 ? std::string_view::npos : path.find('/', 1);
    // substr(1) of "" throws std::out_of_range; callers rely on that.
    return sep == std::string_view::npos ? path.substr(1) : path.substr(1, sep - 1);
}

std::string getShareName(std::string path)
{
    return std::string(shareNameOf(path));
}

std::string getFolderPath(std::string path)
{
    const auto sep = separatorPosition(path);
    return sep == std::string::npos ? std::string() : path.substr(sep + 1);
}

std::string appendPath(std::string first, std::string second)
{
    if (second.empty()) {
        return first;
    }
    const bool firstEndsWithSlash = !first.empty() && first.back() == '/';
    const bool secondStartsWithSlash = second.front() == '/';
    if (firstEndsWithSlash && secondStartsWithSlash) {
        return first + second.substr(1);
    }
    if (firstEndsWithSlash || secondStartsWithSlash) {
        return first + second;
    }
    // An empty first part has no last character and counts as not ending in
    // "/": the result is "/" + second, an absolute path.
    return first + "/" + second;
}

bool IsEqualOrSubPath(const std::string& path, const std::string& parent)
{
    return isEqualOrSubPath(std::string_view(path), std::string_view(parent));
}

bool isEqualOrSubPath(std::string_view path, std::string_view parent)
{
    const auto n = parent.size();
    if (path.size() < n || path.compare(0, n, parent) != 0) {
        return false;
    }
    return path.size() == n || path[n] == '/';
}

}  // namespace VELKIndexUtils
