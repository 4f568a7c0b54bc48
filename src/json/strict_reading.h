// SPDX-License-Identifier: MIT
// Reading a text that must be JSON as RFC 8259 writes it, and nothing else:
// no comments, no trailing commas, nothing after the value (a NUL byte
// included), no duplicate keys, no raw control characters in strings, valid
// UTF-8 (no lone surrogate escape either), numbers only in the RFC's form,
// no byte order mark, and nesting no deeper than kMaxJsonDepth: the
// StrictInput row of reader_rules.h. Internal: not exported.
#ifndef VELK_JSON_STRICT_READING_H
#define VELK_JSON_STRICT_READING_H

#include <optional>
#include <string_view>

#include <json/json.h>

#include "json/json_problem.h"

namespace VELKIndexUtils::json {

// Fills `value` and gives nothing, or gives the first problem. Each value
// read carries its offset in the text (Json::Value::getOffsetStart). A
// plain text is read in one quick pass (plain_reader.h).
std::optional<JsonProblem> readStrictJson(std::string_view text, Json::Value& value);

// The same reading without the quick one of a plain text: each byte looked
// at by the lexical pass, then by jsoncpp. readStrictJson gives what this
// gives, for every text.
std::optional<JsonProblem> parseStrictJsonFully(std::string_view text, Json::Value& value);

}  // namespace VELKIndexUtils::json

#endif  // VELK_JSON_STRICT_READING_H
