// Parsing a text that must be JSON as RFC 8259 writes it, and nothing else:
// no comments, no trailing commas, nothing after the value (a NUL byte
// included), no duplicate keys, no raw control characters in strings, valid
// UTF-8, numbers only in the RFC's form, no byte order mark, and nesting no
// deeper than kMaxJsonDepth.
#ifndef VELK_INDEXFOLDER_STRICT_JSON_H
#define VELK_INDEXFOLDER_STRICT_JSON_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <json/json.h>

namespace indexfolder {

// An index folder list is an array of flat objects; a member that is a
// structure of its own is carried along, so some room is left. Far below the
// depth at which the JSON reader gives up with an error that has no place.
inline constexpr std::size_t kMaxJsonDepth = 64;

struct JsonProblem {
    std::size_t offset;  // the byte at which the text goes wrong
    std::string what;
};

// Fills `value` and gives nothing, or gives the first problem. Each value
// parsed carries its offset in the text (Json::Value::getOffsetStart).
std::optional<JsonProblem> parseStrictJson(std::string_view text, Json::Value& value);

// The first error of the JSON reader's error text for `text` ("* Line 2,
// Column 12\n  Syntax error: ...\n"), as an offset and its message in lower
// case without the final ".".
JsonProblem firstReaderProblem(std::string_view text, const std::string& errors);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_STRICT_JSON_H
