// SPDX-License-Identifier: MIT
// The "path" of an index folder entry, read from outside input where nothing
// guarantees its shape, and the rules that keep it inside its share.
// Internal: not exported.
#ifndef VELK_ENTRY_PATH_H
#define VELK_ENTRY_PATH_H

#include <optional>
#include <string_view>

#include <json/json.h>

namespace VELKIndexUtils {

// True for a share path that may be turned into a disk path: not empty, no
// NUL byte, and no "." or ".." component that could walk out of its share.
bool isAcceptableSharePath(std::string_view sharePath);

// The "path" of an entry that is an object whose "path" is a string, or
// nothing. A view into the entry, valid while it is unchanged; reads without
// inserting members and never throws.
std::optional<std::string_view> entryPathView(const Json::Value& entry);

// The "path" of an entry when it is also an acceptable share path.
std::optional<std::string_view> acceptableEntryPath(const Json::Value& entry);

}  // namespace VELKIndexUtils

#endif  // VELK_ENTRY_PATH_H
