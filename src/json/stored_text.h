// SPDX-License-Identifier: MIT
// Reading the text of the stored configuration file: the one verdict on
// whether it holds a whole list, with the place of the damage when it does
// not, and the list that jsoncpp's reader makes of any text. The library's
// share bits follow only a whole list, and the command calls only such a
// file healthy and tells the same place for the same damage. Internal: not
// exported.
//
// A text reads whole when it holds exactly one JSON array of objects, as the
// library writes it: comments may stand around and between the values (the
// library keeps them), and one UTF-8 byte order mark at the start is skipped
// (the library's reader skips it too). Anything else is damage: a text cut
// short, a trailing comma, junk after the list, a NUL byte, a value that is
// not a list, an element that is not an entry, an empty text, text nested
// too deep.
#ifndef VELK_JSON_STORED_TEXT_H
#define VELK_JSON_STORED_TEXT_H

#include <optional>
#include <string_view>

#include <json/json.h>

#include "json/json_problem.h"

namespace VELKIndexUtils::json {

// Nothing when `text` reads whole, its list (without comments) then moved
// into *whole when that is not null; else the first damage and its byte.
// Memory running out is thrown, never taken for damage.
std::optional<JsonProblem> storedTextProblem(std::string_view text, Json::Value* whole);

// The value that jsoncpp's reader with its default features makes of
// `text` (comments kept): whatever JSON the text holds, also a damaged part,
// or an empty array for a text that holds no JSON value. A UTF-8 byte order
// mark at the start is skipped. A whole plain list (no comment, no escape)
// is read by the quick reader, to the same value.
Json::Value storedValueOfText(std::string_view text);

}  // namespace VELKIndexUtils::json

#endif  // VELK_JSON_STORED_TEXT_H
