// SPDX-License-Identifier: MIT
// The one lexical pass over JSON text: what jsoncpp's readers let through or
// tell without a place, found by the rules of reader_rules.h. jsoncpp takes a
// NUL byte for the end of the text, takes raw control characters, any bytes
// and a lone surrogate escape in strings and "+1", "-01", "2." and "0.e1" as
// numbers, stops a trailing comma only at the bracket after it, and throws
// without a position when the nesting is too deep. Structure and the other
// escapes are left to the readers. The small scans beside it (comments, the
// end of a value, a text cut short) follow the same rules of strings and
// comments. Internal: not exported.
#ifndef VELK_JSON_LEXICAL_PASS_H
#define VELK_JSON_LEXICAL_PASS_H

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_problem.h"
#include "json/reader_rules.h"

namespace VELKIndexUtils::json {

inline bool isJsonWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// 3 when `text` starts with a UTF-8 byte order mark, else 0.
std::size_t byteOrderMarkSize(std::string_view text);

// True when `text` holds nothing but JSON whitespace.
bool isBlank(std::string_view text);

// The end of the comment that starts at `start`, or npos when none does or
// it is not closed. A line comment ends at either line break, as jsoncpp
// ends it.
std::size_t commentEnd(std::string_view text, std::size_t start);

// The first byte from `at` on that is neither whitespace nor, where
// allowed, a whole comment (so the start of a comment that is never
// closed); text.size() when there is none.
std::size_t firstByteAfter(std::string_view text, std::size_t at, bool commentsAllowed);

// False only when `text` holds no comment: "//" and "/*" appear nowhere
// (inside a string the pair only costs the caller a second look).
bool mayHoldComment(std::string_view text);

// True when arrays and objects in `text` (outside strings) nest `depth`
// levels deep.
bool nestsAtLeast(std::string_view text, std::size_t depth);

// The offset of the first bracket that opens level `depth`, or npos.
std::size_t bracketAtDepth(std::string_view text, std::size_t depth);

// True when a reader that stopped at `offset` stopped at the end of the
// text, or inside a string, a word or a number that the end of the text cut
// off: the text was cut short rather than written wrong.
bool endsWhereCutShort(std::string_view text, std::size_t offset);

// Each object of the text, by the offset of its "{", with the keys written
// in it: in the order of the text, so in the order of the offsets.
using KeyCounts = std::vector<std::pair<std::size_t, std::size_t>>;

class LexicalPass {
public:
    // A key twice is found only when `findDuplicateKeys`: jsoncpp refuses
    // a key twice itself, and the place is wanted only then.
    LexicalPass(std::string_view text, JsonRules rules, bool findDuplicateKeys);

    std::optional<JsonProblem> firstProblem();

    // The first key given twice in one object, found on the way.
    const std::optional<JsonProblem>& duplicateKey() const { return duplicateKey_; }
    // The keys written in each object, counted on the way.
    const KeyCounts& keyCounts() const { return keyCounts_; }
    // How deep arrays and objects nest: 1 for a list of plain values.
    std::size_t depth() const { return depth_; }

private:
    // An array or object the pass is inside, with the keys seen so far.
    struct Container {
        char opener;
        std::set<std::string> keys;
        std::string_view lastKey;  // as written, escapes and all
        std::size_t commas = 0;
        std::size_t countIndex = 0;  // of an object: its place in KeyCounts
    };

    bool atKey() const;
    std::string stringPlace(bool isKey) const;
    std::optional<JsonProblem> checkEscape(std::size_t& at, bool isKey, std::string* decoded);
    std::size_t plainRunEnd(std::size_t at) const;
    std::optional<JsonProblem> checkString(std::size_t& at);
    void noteKey(std::size_t start, std::string_view token, std::string& decoded);
    std::optional<JsonProblem> checkNumber(std::size_t& at);
    std::optional<JsonProblem> checkOther(char c, std::size_t& at);

    std::string_view text_;
    const ReaderRules& rules_;
    bool findDuplicateKeys_;
    std::vector<Container> open_;
    char lastSignificant_ = 0;
    std::size_t lastComma_ = 0;
    std::optional<JsonProblem> duplicateKey_;
    KeyCounts keyCounts_;
    std::size_t depth_ = 0;
};

}  // namespace VELKIndexUtils::json

#endif  // VELK_JSON_LEXICAL_PASS_H
