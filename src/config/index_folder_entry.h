// SPDX-License-Identifier: MIT
// Builder of one index folder entry. Internal: not exported.
#ifndef VELK_INDEX_FOLDER_ENTRY_H
#define VELK_INDEX_FOLDER_ENTRY_H

#include <string>

#include <json/json.h>

namespace VELKIndexUtils {

// An entry with all six members: "name", "path" and the four flags.
Json::Value makeIndexFolder(const std::string& name, const std::string& path, bool photo,
                            bool music, bool video, bool isDefault);

// Whether a stored default entry with `storedPath` carries the flags of the
// default entry derived as `derivedPath` (which never ends in "/"): the same
// text, or that text and one "/", as earlier versions stored the path of a
// service link whose target ended in "/".
bool storedPathMatchesDefault(const std::string& derivedPath, const std::string& storedPath);

}  // namespace VELKIndexUtils

#endif  // VELK_INDEX_FOLDER_ENTRY_H
