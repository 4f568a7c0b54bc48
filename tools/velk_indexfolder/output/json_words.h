// SPDX-License-Identifier: MIT
// Small pieces of JSON for messages and views.
#ifndef VELK_INDEXFOLDER_JSON_WORDS_H
#define VELK_INDEXFOLDER_JSON_WORDS_H

#include <string>
#include <string_view>

#include <json/json.h>

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

// "a number", "an object", "null", ...
using VELKIndexUtils::json::jsonTypeName;

// The text as a JSON string, quotes included: "\"/docs/a\\tb\"".
std::string quotedJson(std::string_view text);

// The member `name` of an object, or nullptr; never inserts it.
const Json::Value* memberOf(const Json::Value& object, const char* name);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_JSON_WORDS_H
