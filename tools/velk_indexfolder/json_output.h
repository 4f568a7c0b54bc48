// SPDX-License-Identifier: MIT
// JSON as the command prints it: strict JSON that any JSON reader takes.
// Comments that the stored file holds are left out, and text beyond ASCII is
// written as \u escapes, so that even a string that is not valid UTF-8 comes
// out as valid JSON.
#ifndef VELK_INDEXFOLDER_JSON_OUTPUT_H
#define VELK_INDEXFOLDER_JSON_OUTPUT_H

#include <memory>
#include <string>

#include <json/json.h>

namespace indexfolder {

// Indented, one member per line, ending in a newline.
std::string jsonDocument(const Json::Value& value);
// On one line, without a newline.
std::string compactJson(const Json::Value& value);
// The writer of jsonDocument, without the newline at the end.
std::unique_ptr<Json::StreamWriter> documentWriter();

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_JSON_OUTPUT_H
