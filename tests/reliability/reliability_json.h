// JSON helpers of the reliability tests: parsing test texts and passing
// structured reports between processes.
#ifndef VELK_RELIABILITY_JSON_H
#define VELK_RELIABILITY_JSON_H

#include <string>

#include <json/json.h>

namespace reliability {

// Parses a JSON text written in a test; throws when it is not valid JSON.
Json::Value parseJson(const std::string& text);

// JSON text of a value, for reports sent through a pipe.
std::string reportText(const Json::Value& value);

// An index folder entry with "path" only.
Json::Value entryWithPath(const std::string& path);

// A list of `count` entries in the share `share`, named so that the styled
// text of the list is long (about 150 bytes per entry).
Json::Value folderList(const std::string& share, int count, const std::string& tag);

// What a file-system path holds, as a value that compares by content:
// "missing", "file:<bytes>", "link:<target>", or for a directory an object of
// its entries described the same way.
Json::Value describePath(const std::string& path);

}  // namespace reliability

#endif  // VELK_RELIABILITY_JSON_H
