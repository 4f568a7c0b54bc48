#include "apply/folder_list.h"

#include "path/entry_disk_path.h"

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
    const auto path = entryPathView(entry);
    if (!path || path->empty()) {
        return std::nullopt;
    }
    return path;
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
