// SPDX-License-Identifier: MIT
// How messages about JSON text quote the text they are about: at most
// kMaxQuotedBytes of it, cut on a UTF-8 character boundary and followed by a
// note when cut, so that a 200,000-digit number or a long name still gives a
// short line. Internal: not exported.
#ifndef VELK_JSON_QUOTED_TEXT_H
#define VELK_JSON_QUOTED_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#include <json/json.h>

namespace VELKIndexUtils::json {

inline constexpr std::size_t kMaxQuotedBytes = 40;

// The first kMaxQuotedBytes of `text` or fewer, never half a UTF-8 sequence.
std::string_view quotablePart(std::string_view text);

// " (first 40 of 200000 bytes)" when `text` is cut for quoting, else "".
std::string cutNote(std::string_view text);

// 'TEXT' with the cut note.
std::string quotedInput(std::string_view text);

// `message` with the first copy of `span` in it cut for quoting and the
// cut note at its end: for messages of the JSON reader, which quote a
// token whole.
std::string withQuoteCut(std::string message, std::string_view span);

// "a number", "an object", "null", ...
const char* jsonTypeName(const Json::Value& value);

}  // namespace VELKIndexUtils::json

#endif  // VELK_JSON_QUOTED_TEXT_H
