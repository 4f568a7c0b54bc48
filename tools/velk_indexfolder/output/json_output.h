// SPDX-License-Identifier: MIT
// JSON as the command prints it: strict JSON that any JSON reader takes,
// laid out by the library's styled writer (json/styled_writer.h).
// Comments that the stored file holds are left out, and text beyond ASCII is
// written as \u escapes, so that even a string that is not valid UTF-8 comes
// out as valid JSON.
#ifndef VELK_INDEXFOLDER_JSON_OUTPUT_H
#define VELK_INDEXFOLDER_JSON_OUTPUT_H

#include <string>

#include <json/json.h>

namespace indexfolder {

// Indented, one member per line, ending in a newline.
std::string jsonDocument(const Json::Value& value);
// On one line, without a newline.
std::string compactJson(const Json::Value& value);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_JSON_OUTPUT_H
