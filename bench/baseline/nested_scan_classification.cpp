/*
 * Sorts the entries of an apply into added, updated and deleted by comparing their "path" strings.
 * A changed entry is updated if the old list holds its path and added if not; an old entry whose
 * path the new list lacks is deleted. Both variants follow these rules and keep the order of the
 * input; they differ in whether the inner list's paths are converted at each comparison or once
 * beforehand.
 */
#include "baseline/nested_scan_classification.h"

#include <string>
#include <vector>

namespace baseline {

namespace {

bool holdsPath(const Json::Value& list, const std::string& path)
{
    // Stops at the first match, so a path that is absent costs the full scan: 1,000 entries looked
    // up in 1,000 others without a match make 1,000,000 comparisons.
    for (Json::ArrayIndex j = 0; j < list.size(); ++j) {
        if (list[j]["path"].asString() == path) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> pathsOf(const Json::Value& list)
{
    std::vector<std::string> paths;
    paths.reserve(list.size());
    for (const Json::Value& entry : list) {
        paths.push_back(entry["path"].asString());
    }
    return paths;
}

bool holdsPath(const std::vector<std::string>& paths, const std::string& path)
{
    for (const std::string& candidate : paths) {
        if (candidate == path) {
            return true;
        }
    }
    return false;
}

}  // namespace

Classification classifyByNestedScan(const Json::Value& oldFolders, const Json::Value& newFolders,
                                    const Json::Value& changedFolders)
{
    Classification result;
    for (Json::ArrayIndex i = 0; i < changedFolders.size(); ++i) {
        const Json::Value& changed = changedFolders[i];
        Json::Value& target =
            holdsPath(oldFolders, changed["path"].asString()) ? result.updated : result.added;
        target.append(changed);
    }
    // Compared with the new list, not the changed one, since an unedited entry is missing from the
    // latter. With old a, b, new b, c and changed c, c is added, a is deleted and b lands in no
    // list.
    for (Json::ArrayIndex i = 0; i < oldFolders.size(); ++i) {
        const Json::Value& stored = oldFolders[i];
        if (!holdsPath(newFolders, stored["path"].asString())) {
            result.deleted.append(stored);
        }
    }
    return result;
}

Classification classifyByTunedNestedScan(const Json::Value& oldFolders,
                                         const Json::Value& newFolders,
                                         const Json::Value& changedFolders)
{
    Classification result;
    const std::vector<std::string> storedPaths = pathsOf(oldFolders);
    for (const Json::Value& changed : changedFolders) {
        Json::Value& target =
            holdsPath(storedPaths, changed["path"].asString()) ? result.updated : result.added;
        target.append(changed);
    }
    // Taken out before the loop, so that the conversions grow with the sum of the list sizes and
    // only the string compares with their product.
    const std::vector<std::string> keptPaths = pathsOf(newFolders);
    for (const Json::Value& stored : oldFolders) {
        if (!holdsPath(keptPaths, stored["path"].asString())) {
            result.deleted.append(stored);
        }
    }
    return result;
}

}  // namespace baseline
