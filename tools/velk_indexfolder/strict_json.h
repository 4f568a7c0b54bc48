// SPDX-License-Identifier: MIT
// Parsing a text that must be JSON as RFC 8259 writes it, and nothing else:
// no comments, no trailing commas, nothing after the value (a NUL byte
// included), no duplicate keys, no raw control characters in strings, valid
// UTF-8 (no lone surrogate escape either), numbers only in the RFC's form,
// no byte order mark, and nesting no deeper than kMaxJsonDepth.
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
// parsed carries its offset in the text (Json::Value::getOffsetStart). A
// plain text is read in one quick pass.
std::optional<JsonProblem> parseStrictJson(std::string_view text, Json::Value& value);

// The same reading without the quick one of a plain text (plain_json.h):
// each byte looked at by the command's own pass, then by the JSON reader.
// parseStrictJson gives what this gives, for every text.
std::optional<JsonProblem> parseStrictJsonFully(std::string_view text, Json::Value& value);

// The readers whose refusals the command explains: the strict one above,
// and the one of the stored file (comments allowed, a byte order mark
// skipped).
enum class ReaderRules { Strict, StoredFile };

// Where and why the JSON reader with `rules` refuses `text`. Json::CharReader
// tells its errors as text only, so the place comes from Json::Reader with
// the same rules, whose structured errors hold byte offsets, and from a look
// after the value for what Json::Reader lets follow it; never from message
// text. Nothing when both take the text. A key given twice is not found
// here: parseStrictJson finds it on its own pass.
std::optional<JsonProblem> readerProblem(std::string_view text, ReaderRules rules);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_STRICT_JSON_H
