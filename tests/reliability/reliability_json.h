// SPDX-License-Identifier: MIT
// JSON of the reliability tests: reports passed between processes, long
// lists and descriptions of what a folder holds. Parsing and the entry
// builders are those of support/json_test_helpers.h.
#ifndef VELK_RELIABILITY_JSON_H
#define VELK_RELIABILITY_JSON_H

#include <string>

#include <json/json.h>

namespace reliability {

// JSON text of a value, for reports sent through a pipe.
std::string reportText(const Json::Value& value);

// A list of `count` entries in the share `share`, named so that the styled
// text of the list is long (about 150 bytes per entry).
Json::Value folderList(const std::string& share, int count, const std::string& tag);

// What a file-system path holds, as a value that compares by content:
// "missing", "file:<bytes>", "link:<target>", or for a directory an object of
// its entries described the same way.
Json::Value describePath(const std::string& path);

}  // namespace reliability

#endif  // VELK_RELIABILITY_JSON_H
