#include "apply/folder_list.h"

#include "path/entry_path.h"

namespace VELKIndexUtils {

const Json::Value& entriesOf(const Json::Value& list)
{
    static const Json::Value noEntries(Json::arrayValue);
    return list.isArray() ? list : noEntries;
}

bool isListOrNull(const Json::Value& value)
{
    return value.isNull() || value.isArray();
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
    const Json::Value& entries = entriesOf(list);
    std::unordered_set<std::string_view> paths;
    paths.reserve(entries.size());
    for (const Json::Value& entry : entries) {
        if (const auto path = identifyingPath(entry)) {
            paths.insert(*path);
        }
    }
    return paths;
}

}  // namespace VELKIndexUtils
