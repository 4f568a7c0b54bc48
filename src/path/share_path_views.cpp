// SPDX-License-Identifier: MIT
// Cutting and joining share paths. Pure string functions: no normalisation,
// "/" is the only separator, every comparison is byte for byte.
#include "path/share_path_views.h"

namespace VELKIndexUtils {

namespace {

// Index of the first "/" at index 1 or later: the "/" that ends the first
// component. Index 0 is taken to be the leading "/" and never examined.
std::string_view::size_type separatorPosition(std::string_view path)
{
    return path.size() < 2 ? std::string_view::npos : path.find('/', 1);
}

}  // namespace

std::string_view shareNameOf(std::string_view path)
{
    const auto sep = separatorPosition(path);
    // substr(1) of "" throws std::out_of_range; callers rely on that.
    return sep == std::string_view::npos ? path.substr(1) : path.substr(1, sep - 1);
}

std::string_view folderPathOf(std::string_view path)
{
    const auto sep = separatorPosition(path);
    return sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
}

std::string joinedPath(std::string_view first, std::string_view second)
{
    std::string joined(first);
    if (second.empty()) {
        return joined;
    }
    // An empty first part has no last character and counts as not ending in
    // "/": the result is "/" + second, an absolute path.
    const bool firstEndsWithSlash = !first.empty() && first.back() == '/';
    const bool secondStartsWithSlash = second.front() == '/';
    if (firstEndsWithSlash && secondStartsWithSlash) {
        second.remove_prefix(1);
    } else if (!firstEndsWithSlash && !secondStartsWithSlash) {
        joined += '/';
    }
    joined += second;
    return joined;
}

bool liesWithin(std::string_view path, std::string_view parent)
{
    const auto n = parent.size();
    if (path.size() < n || path.compare(0, n, parent) != 0) {
        return false;
    }
    return path.size() == n || path[n] == '/';
}

}  // namespace VELKIndexUtils
