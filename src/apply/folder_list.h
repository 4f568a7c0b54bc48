// Reading index folder lists that come from callers or from the stored file,
// where nothing guarantees their shape. Internal: not exported.
#ifndef VELK_APPLY_FOLDER_LIST_H
#define VELK_APPLY_FOLDER_LIST_H

#include <optional>
#include <string_view>
#include <unordered_set>

#include <json/json.h>

namespace VELKIndexUtils {

// The list itself when it is an array, else an empty array: for walking the
// entries in order. Objects and scalars hold no entries (an object's size
// counts members, and indexing one by position throws).
const Json::Value& entriesOf(const Json::Value& list);

// A list the apply may take: an array, or null for the empty list.
bool isListOrNull(const Json::Value& value);

// The "path" that identifies an entry when lists are compared: present only
// for an object whose "path" is a non-empty string. Other elements take no
// part. The view points into the entry and is valid while it is unchanged.
std::optional<std::string_view> identifyingPath(const Json::Value& entry);

// The identifying paths of the entries of a list, for matching by path.
// Valid while the list is unchanged.
std::unordered_set<std::string_view> identifyingPaths(const Json::Value& list);

}  // namespace VELKIndexUtils

#endif  // VELK_APPLY_FOLDER_LIST_H
