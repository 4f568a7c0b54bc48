/*
 * Classifies an apply by first turning each list into a vector of paths and then scanning those
 * vectors. The vectors run parallel to their lists, so a position found in one picks the JSON
 * entry to copy into the result. An empty path marks an element to pass over.
 */
#include "baseline/paths_out_once_scan.h"

#include <string>
#include <vector>

namespace baseline {

namespace {

// The identifying paths of the list's elements in order, "" for an element
// that takes no part.
std::vector<std::string> pathsOf(const Json::Value& list)
{
    std::vector<std::string> paths;
    // A value that is not an array counts as an empty list: as stored it makes the changed entries
    // added, as newList it makes the stored ones deleted.
    if (!list.isArray()) {
        return paths;
    }
    std::string path;
    for (const Json::Value& element : list) {
        // The empty string holds the position: if the second of three elements takes no part, the
        // third still has index 2 in both vector and list.
        paths.push_back(testsupport::identifyingPath(element, &path) ? path : std::string());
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

testsupport::Classification classifyByPathsOutOnceScan(const Json::Value& stored,
                                                       const Json::Value& newList,
                                                       const Json::Value& changed)
{
    testsupport::Classification result;
    const std::vector<std::string> storedPaths = pathsOf(stored);
    const std::vector<std::string> changedPaths = pathsOf(changed);
    for (Json::ArrayIndex i = 0; i < changedPaths.size(); ++i) {
        if (!changedPaths[i].empty()) {
            (holdsPath(storedPaths, changedPaths[i]) ? result.updated : result.added)
                .append(changed[i]);
        }
    }
    const std::vector<std::string> keptPaths = pathsOf(newList);
    for (Json::ArrayIndex i = 0; i < storedPaths.size(); ++i) {
        // Without the test for empty, a stored element that takes no part would be reported as
        // deleted whenever newList had no such element.
        if (!storedPaths[i].empty() && !holdsPath(keptPaths, storedPaths[i])) {
            result.deleted.append(stored[i]);
        }
    }
    return result;
}

}  // namespace baseline
