// SPDX-License-Identifier: MIT
// The one kind of comment the JSON reader gets wrong. Internal: not exported.
#ifndef VELK_JSON_MISREAD_COMMENTS_H
#define VELK_JSON_MISREAD_COMMENTS_H

#include <string>
#include <string_view>

#include <json/json.h>

namespace VELKIndexUtils::json {

// The reader takes an unclosed "/* ..." for a whole comment when the text it
// parses ends in "/", as a file cut short inside a comment can. The styled
// writer copies a comment into the file as it stands, so such a comment would
// swallow the members after it at the next save. True when `text` could have
// given one.
bool mayHoldMisreadComment(std::string_view text);

// Removes every comment of `value` and its members that is not made of
// whole "//" and "/* */" comments and whitespace alone.
void dropMalformedComments(Json::Value& value);

}  // namespace VELKIndexUtils::json

#endif  // VELK_JSON_MISREAD_COMMENTS_H
