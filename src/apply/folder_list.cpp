#include "apply/folder_list.h"

namespace VELKIndexUtils {

Json::ArrayIndex entryCount(const Json::Value& list)
{
    return list.isArray() ? list.size() : 0;
}

const Json::Value& entryAt(const Json::Value& list, Json::ArrayIndex index)
{
    return list[index];  // the const overload: never grows the list
}

const Json::Value& entriesOf(const Json::Value& list)
{
    static const Json::Value noEntries(Json::arrayValue);
    return list.isArray() ? list : noEntries;
}

std::optional<std::string_view> identifyingPath(const Json::Value& entry)
{
    if (!entry.isObject()) {
        return std::nullopt;
    }
    static constexpr char kPath[] = "path";
    const Json::Value* path = entry.find(kPath, kPath + sizeof kPath - 1);
    const char* begin = nullptr;
    const char* end = nullptr;
    // getString gives the bytes in place, NUL bytes included, without a copy.
    if (path == nullptr || !path->isString() || !path->getString(&begin, &end) || begin == end) {
        return std::nullopt;
    }
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

std::unordered_set<std::string_view> identifyingPaths(const Json::Value& list)
{
    std::unordered_set<std::string_view> paths;
    paths.reserve(entryCount(list));
    for (const Json::Value& entry : entriesOf(list)) {
        if (const auto path = identifyingPath(entry)) {
            paths.insert(*path);
        }
    }
    return paths;
}

}  // namespace VELKIndexUtils
