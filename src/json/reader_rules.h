// SPDX-License-Identifier: MIT
// The one table of the rules by which the library and the command read
// JSON, and the only place where jsoncpp's readers are set up. Three
// readings, one row each:
//   StrictInput  a list handed to the command: JSON as RFC 8259 writes it
//                (no comments, no trailing comma, nothing after the value,
//                no byte order mark, nesting no deeper than kMaxJsonDepth);
//   StoredFile   the configuration file: what jsoncpp's reader takes with
//                its default features (comments allowed, a byte order mark
//                skipped), but no trailing comma and nothing after the value;
//   Queue        a line of the owed queue, or the journal of an earlier
//                release: jsoncpp's strict mode as it stands.
// Internal: not exported.
#ifndef VELK_JSON_READER_RULES_H
#define VELK_JSON_READER_RULES_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include <json/json.h>

#include "json/json_problem.h"

namespace VELKIndexUtils::json {

enum class JsonRules { StrictInput, StoredFile, Queue };

// An index folder list is an array of flat objects; a member that is a
// structure of its own is carried along, so some room is left. Far below the
// depth at which jsoncpp gives up with an error that has no place.
inline constexpr std::size_t kMaxJsonDepth = 64;

struct ReaderRules {
    bool comments;         // "//" and "/* */" stand between values
    bool byteOrderMark;    // one UTF-8 byte order mark at the start is skipped
    bool strictText;       // strings, numbers and keys as RFC 8259 writes them
    bool strictRoot;       // the value must be an array or an object
    bool readerKeyTwice;   // jsoncpp refuses a key given twice itself
    std::size_t maxDepth;  // arrays and objects nested deeper are refused
    int stackLimit;        // jsoncpp's own limit, a backstop
};

const ReaderRules& rulesOf(JsonRules rules);

// A reader by one row of the table, for many texts in turn.
class RuleReader {
public:
    explicit RuleReader(JsonRules rules);
    ~RuleReader();
    RuleReader(const RuleReader&) = delete;
    RuleReader& operator=(const RuleReader&) = delete;

    // As readByRules below.
    bool read(std::string_view text, Json::Value& value) const;

private:
    std::unique_ptr<Json::CharReader> reader_;
};

// Reads `text` by `rules` into `value`; false when the text does not read.
// Text nested deeper than jsoncpp follows reads as false too; memory running
// out is thrown as std::bad_alloc, never taken for a text that does not read.
bool readByRules(std::string_view text, JsonRules rules, Json::Value& value);

// Where and why jsoncpp refuses `text` by `rules`: jsoncpp tells the errors
// of its configurable reader as text only, so the place comes from its older
// reader with the same rules, whose structured errors hold byte offsets, and
// from a look after the value for what that reader lets follow it; never
// from message text. Nothing when both take the text. The stored file's
// byte order mark is skipped first; offsets are in `text` all the same. A
// key given twice is not found here.
std::optional<JsonProblem> readerProblem(std::string_view text, JsonRules rules);

// The value that jsoncpp's reader with its default features builds from
// `text` (comments collected), as IndexFolderConfOpen gives it: whatever it
// had built when it stopped, also of damaged text. A byte order mark at the
// start is skipped. Memory running out is thrown.
Json::Value defaultReaderValue(std::string_view text);

// Rethrows an exception of jsoncpp's readers as std::bad_alloc unless the
// nesting of `text` explains it. Call from a handler of Json::Exception.
void rethrowUnlessNestingLimit(std::string_view text);

}  // namespace VELKIndexUtils::json

#endif  // VELK_JSON_READER_RULES_H
