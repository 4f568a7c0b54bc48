// SPDX-License-Identifier: MIT
#include "config/whole_stored_list.h"

#include <cerrno>

#include "config/conf_file_reader.h"
#include "config/fixed_paths.h"
#include "json/stored_text.h"

namespace VELKIndexUtils {

bool readsWhole(std::string_view text, Json::Value* list)
{
    return !json::storedTextProblem(text, list).has_value();
}

StoredListCheck readWholeStoredList()
{
    StoredListCheck check;
    std::string text;
    const int error = readRegularFile(paths::kConfFile, text);
    // Only an absent file counts as an empty list: reading keeps its initial Missing, so trusted()
    // holds, and the list becomes an empty array instead of the null that a fresh Json::Value
    // holds.
    if (error == ENOENT) {
        check.list = Json::Value(Json::arrayValue);
        return check;
    }
    // With any other errno the contents stay unknown, so trusted() gives false and the list stays
    // null.
    if (error != 0) {
        check.reading = StoredListReading::Unreadable;
        check.error = error;
        return check;
    }
    check.reading =
        readsWhole(text, &check.list) ? StoredListReading::Whole : StoredListReading::Damaged;
    return check;
}

const char* nameOf(StoredListReading reading)
{
    switch (reading) {
        case StoredListReading::Missing: return "missing";
        case StoredListReading::Whole: return "whole";
        case StoredListReading::Damaged: return "damaged";
        case StoredListReading::Unreadable: return "unreadable";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about an unnamed new one.
    return "unreadable";
}

}  // namespace VELKIndexUtils
