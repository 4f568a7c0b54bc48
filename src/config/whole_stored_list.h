// SPDX-License-Identifier: MIT
// Whether the stored list can be trusted whole: what the share bits follow,
// and what the command's health report calls healthy. The rule is the JSON
// core's (json/stored_text.h), which also tells where a damaged file goes
// wrong. Internal: not exported.
#ifndef VELK_WHOLE_STORED_LIST_H
#define VELK_WHOLE_STORED_LIST_H

#include <string_view>

#include <json/json.h>

namespace VELKIndexUtils {

enum class StoredListReading {
    Missing,     // no file: the empty list
    Whole,       // one whole list
    Damaged,     // there, but not a whole list
    Unreadable,  // cannot be opened or read now, or not a regular file
};

struct StoredListCheck {
    StoredListReading reading = StoredListReading::Missing;
    int error = 0;     // Unreadable: the errno (EINVAL: not a regular file)
    Json::Value list;  // Whole: the list, without comments; Missing: an empty list

    bool trusted() const
    {
        return reading == StoredListReading::Whole || reading == StoredListReading::Missing;
    }
};

// True when `text` reads whole; the list goes into *list when it is not null.
// Memory running out is thrown, never taken for damage.
bool readsWhole(std::string_view text, Json::Value* list);

// Reads the configuration file and tells whether it holds a whole list.
StoredListCheck readWholeStoredList();

// "missing", "whole", "damaged", "unreadable".
const char* nameOf(StoredListReading reading);

}  // namespace VELKIndexUtils

#endif  // VELK_WHOLE_STORED_LIST_H
