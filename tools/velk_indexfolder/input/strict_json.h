// SPDX-License-Identifier: MIT
// The command's strict reading of its inputs and the places of the JSON
// readers' refusals: the library's JSON core (json/strict_reading.h,
// json/reader_rules.h), so that the command and the library agree on every
// text.
#ifndef VELK_INDEXFOLDER_STRICT_JSON_H
#define VELK_INDEXFOLDER_STRICT_JSON_H

#include <optional>
#include <string_view>

#include <json/json.h>

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

using VELKIndexUtils::json::JsonProblem;
using VELKIndexUtils::json::kMaxJsonDepth;
using VELKIndexUtils::json::parseStrictJsonFully;
using VELKIndexUtils::json::readerProblem;
using VELKIndexUtils::json::JsonRules;

// Fills `value` and gives nothing, or gives the first problem.
inline std::optional<JsonProblem> parseStrictJson(std::string_view text, Json::Value& value)
{
    return VELKIndexUtils::json::readStrictJson(text, value);
}

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_STRICT_JSON_H
