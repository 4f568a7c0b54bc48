// From an index folder entry or a share path to the folder on disk, with the
// checks that keep outside input inside its share. Internal: not exported.
#ifndef VELK_ENTRY_DISK_PATH_H
#define VELK_ENTRY_DISK_PATH_H

#include <optional>
#include <string>
#include <string_view>

#include <json/json.h>

#include "platform/velk_platform.h"

namespace VELKIndexUtils {

// True for a share path that may be turned into a disk path: not empty, no
// NUL byte, and no "." or ".." component that could walk out of its share.
bool isAcceptableSharePath(const std::string& sharePath);

// The "path" of an entry that is an object whose "path" is a string, or
// nothing. A view into the entry, valid while it is unchanged; reads without
// inserting members and never throws.
std::optional<std::string_view> entryPathView(const Json::Value& entry);

// The "path" of an entry when it is also an acceptable share path.
std::optional<std::string> acceptableEntryPath(const Json::Value& entry);

// Looks up the share of an acceptable share path and joins its location with
// the folder path. `record` is handed to VELKShareGet as it is (the share
// service reuses or releases what it holds); the caller frees it later.
// Nothing when the share service does not know the share or gives it no
// location.
std::optional<std::string> diskPathOf(const std::string& sharePath, ShareRecord** record);

// stat, following symbolic links: an existing directory.
bool isDirectory(const std::string& diskPath);

// One share look-up with a record of its own, released after it, and one
// stat: the share is known and the folder is an existing directory.
bool isExistingFolder(const std::string& sharePath);

}  // namespace VELKIndexUtils

#endif  // VELK_ENTRY_DISK_PATH_H
