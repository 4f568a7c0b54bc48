// SPDX-License-Identifier: MIT
#include "support/reference_classification.h"

#include <strings.h>

namespace testsupport {

namespace {

// True when an element of the list has this path; scans from the first
// element and stops at the first match.
bool holdsPath(const Json::Value& list, const std::string& path)
{
    // Anything but an array holds no path, so with a null stored list every changed entry that has
    // a path counts as added.
    if (!list.isArray()) {
        return false;
    }
    std::string candidate;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        if (identifyingPath(list[i], &candidate) && candidate == path) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The object check comes first because jsoncpp's isMember() may be asked only of an object or
// null. An empty path is still copied to the output before the function returns false, so callers
// use the output only after true.
bool identifyingPath(const Json::Value& element, std::string* path)
{
    if (!element.isObject() || !element.isMember("path") || !element["path"].isString()) {
        return false;
    }
    *path = element["path"].asString();
    return !path->empty();
}

// With stored paths A and B, new list B and C, and changed B and C, the result is updated B, added
// C and deleted A. An entry in the new list alone shows up nowhere.
Classification classifyByNestedScan(const Json::Value& stored, const Json::Value& newList,
                                    const Json::Value& changed)
{
    Classification result;
    std::string path;
    if (changed.isArray()) {
        for (Json::ArrayIndex i = 0; i < changed.size(); ++i) {
            if (identifyingPath(changed[i], &path)) {
                (holdsPath(stored, path) ? result.updated : result.added).append(changed[i]);
            }
        }
    }
    if (stored.isArray()) {
        for (Json::ArrayIndex i = 0; i < stored.size(); ++i) {
            if (identifyingPath(stored[i], &path) && !holdsPath(newList, path)) {
                result.deleted.append(stored[i]);
            }
        }
    }
    return result;
}

bool isFixedShare(const std::string& name)
{
    // Whole names are compared: "Photo" matches, "photos" does not.
    for (const char* fixed : {"photo", "music", "video", "homes"}) {
        if (strcasecmp(name.c_str(), fixed) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace testsupport
