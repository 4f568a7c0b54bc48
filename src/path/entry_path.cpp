// SPDX-License-Identifier: MIT
#include "path/entry_path.h"

namespace VELKIndexUtils {

bool isAcceptableSharePath(std::string_view sharePath)
{
    if (sharePath.empty() || sharePath.find('\0') != std::string_view::npos) {
        return false;
    }
    // Walks the components between slashes. Only a whole component is compared, so "a/../b" is
    // refused while "a/..b" and "a/..." pass; empty ones, as in "a//b", pass too.
    std::string_view::size_type start = 0;
    while (start <= sharePath.size()) {
        auto end = sharePath.find('/', start);
        if (end == std::string_view::npos) {
            end = sharePath.size();
        }
        const std::string_view component = sharePath.substr(start, end - start);
        if (component == "." || component == "..") {
            return false;
        }
        // Steps past the slash. After the last component end is the size, so start becomes size +
        // 1 and the loop ends.
        start = end + 1;
    }
    return true;
}

std::optional<std::string_view> entryPathView(const Json::Value& entry)
{
    if (!entry.isObject()) {
        return std::nullopt;
    }
    static constexpr char kPath[] = "path";
    // find returns null for an absent member, where a non-const operator[] would insert one. The
    // key length leaves out the terminating NUL.
    const Json::Value* path = entry.find(kPath, kPath + sizeof kPath - 1);
    if (path == nullptr || !path->isString()) {
        return std::nullopt;
    }
    // getString gives the bytes in place, NUL bytes included, without a copy.
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!path->getString(&begin, &end)) {
        return std::string_view();
    }
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

std::optional<std::string_view> acceptableEntryPath(const Json::Value& entry)
{
    const auto path = entryPathView(entry);
    if (!path || !isAcceptableSharePath(*path)) {
        return std::nullopt;
    }
    // Still a view into the entry's own string, so it must not be used after the entry changes or
    // is destroyed.
    return path;
}

}  // namespace VELKIndexUtils
