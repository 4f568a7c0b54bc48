// SPDX-License-Identifier: MIT
// Reading index folder lists that come from callers or from the stored file,
// where nothing guarantees their shape. Internal: not exported.
#ifndef VELK_APPLY_FOLDER_LIST_H
#define VELK_APPLY_FOLDER_LIST_H

#include <optional>
#include <string_view>
#include <vector>

#include <json/json.h>

#include "apply/entry_paths.h"

namespace VELKIndexUtils {

// The list itself when it is an array, else an empty array: for walking the
// entries in order. Objects and scalars hold no entries (an object's size
// counts members, and indexing one by position throws).
const Json::Value& entriesOf(const Json::Value& list);

// A list the apply may take: an array, or null for the empty list.
bool isListOrNull(const Json::Value& value);

// Changed entries the apply may take: what isListOrNull takes, or an empty
// object, which callers pass (Json::objectValue) for "nothing changed". An
// object with members is refused like any other value that is no list. Only
// for the changed entries: a new list given as {} and read as empty would
// remove every stored entry.
bool isChangedEntriesInput(const Json::Value& value);

// The "path" that identifies an entry when lists are compared: present only
// for an object whose "path" is a non-empty string. Other elements take no
// part. The view points into the entry and is valid while it is unchanged.
std::optional<std::string_view> identifyingPath(const Json::Value& entry);

// The identifying paths of the entries of a list, for matching by path: an
// open-addressing table in one vector, so that building it costs no
// allocation per entry. The views point into the list, which must stay
// unchanged while the set is used.
class PathSet {
public:
    explicit PathSet(const Json::Value& list);
    // The same from the side table of a list's paths.
    explicit PathSet(const EntryPaths& paths);
    bool contains(std::string_view path) const;

private:
    explicit PathSet(size_t count);
    void insert(std::string_view path);
    size_t slotOf(std::string_view path) const;

    // An empty view marks a free slot: identifying paths are never empty.
    std::vector<std::string_view> slots_;
    size_t mask_ = 0;
};

}  // namespace VELKIndexUtils

#endif  // VELK_APPLY_FOLDER_LIST_H
