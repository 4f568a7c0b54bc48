// SPDX-License-Identifier: MIT
// The "path"s of a stored list, indexed once so that each entry can be
// checked against all the others in constant time: the first element that
// holds a path, and the nearest entry whose folder holds another's.
// Internal: not exported.
#ifndef VELK_STORED_PATHS_H
#define VELK_STORED_PATHS_H

#include <optional>
#include <string_view>
#include <unordered_map>

#include <json/json.h>

namespace VELKIndexUtils {

// True for an entry stored with "default": true.
bool isStoredDefault(const Json::Value& entry);

class StoredPaths {
public:
    // Views into `stored`, which must outlive this and stay unchanged.
    explicit StoredPaths(const Json::Value& stored);

    // The first element whose "path" is `path`; `path` is one of them.
    Json::ArrayIndex firstWith(std::string_view path) const { return firstWithPath_.at(path); }

    // The longest proper parent of `path`, on whole components, that is the
    // "path" of a stored entry other than a default entry: a folder entry
    // inside a media share is how that share's folder gets its own media
    // types, and no entry inside another.
    std::optional<std::string_view> nearestStoredParent(std::string_view path) const;

private:
    const Json::Value& stored_;
    std::unordered_map<std::string_view, Json::ArrayIndex> firstWithPath_;
};

}  // namespace VELKIndexUtils

#endif  // VELK_STORED_PATHS_H
