// SPDX-License-Identifier: MIT
// Index folder entries as a person reads them: an aligned table with the
// columns PATH, NAME, MEDIA and DEFAULT.
#ifndef VELK_INDEXFOLDER_ENTRY_TABLE_H
#define VELK_INDEXFOLDER_ENTRY_TABLE_H

#include <string>

#include <json/json.h>

namespace indexfolder {

// The entry's "path" when it prints as itself on one line, else the whole
// entry as JSON.
std::string entryLabel(const Json::Value& entry);
// Whether a text prints as itself on a terminal: valid UTF-8, not empty,
// with no control character (C0, DEL or C1). Anything else is shown as JSON.
bool printsAsItself(const std::string& text);
// Its media types: "photo,video", or "-".
std::string mediaText(const Json::Value& entry);

// As the commands print them: with `json` the value as JSON; else the table
// of the entries with a header line, "(no entries)" for an empty list and
// "(not a list: ...)" for a value that is not an array. In the table, a
// member that is missing, not of its type, or would not print as itself on
// one line is shown as JSON.
std::string listView(const Json::Value& list, bool json);
std::string entryView(const Json::Value& entry, bool json);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_ENTRY_TABLE_H
