// SPDX-License-Identifier: MIT
#include "json/lexical_pass.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "json/utf8_validity.h"
#include "json/quoted_text.h"

namespace VELKIndexUtils::json {

namespace {

// The last part of the array is a NUL the compiler adds, so the size below takes one off: 4 - 1 =
// 3 bytes.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkSize = sizeof kByteOrderMark - 1;

bool isLowerLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number grammar of RFC 8259:
// [ "-" ] ( "0" / digit1-9 *digit ) [ "." 1*digit ] [ ( "e" / "E" ) [ "-" / "+" ] 1*digit ]
bool isJsonNumber(std::string_view token)
{
    std::size_t at = 0;
    // Moves `at` past a run of digits and gives how many there were; 0 tells the callers below
    // that a required digit is missing.
    const auto digits = [&]() {
        const std::size_t first = at;
        while (at < token.size() && isDigit(token[at])) {
            ++at;
        }
        return at - first;
    };
    if (at < token.size() && token[at] == '-') {
        ++at;
    }
    // A leading zero stands alone. In "-01" the zero is taken here, the "1" fits neither a
    // fraction nor an exponent, and the check for the end of the token then fails.
    if (at < token.size() && token[at] == '0') {
        ++at;
    } else if (at >= token.size() || !isDigit(token[at]) || digits() == 0) {
        return false;
    }
    if (at < token.size() && token[at] == '.') {
        ++at;
        if (digits() == 0) {
            return false;
        }
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
            ++at;
        }
        if (digits() == 0) {
            return false;
        }
    }
    // What the grammar left over makes the token no number: "1-2" stops at the second "-".
    return at == token.size();
}

// Wider than JSON allows: "+" and "." are let in so that "+1" or ".5" reaches checkNumber and is
// reported there as a bad number.
bool startsNumber(char c)
{
    return isDigit(c) || c == '-' || c == '+' || c == '.';
}

// Also wider than the grammar, so that a misspelt number such as "1-2" or "2." is cut out as one
// token and quoted whole in the problem.
bool continuesNumber(char c)
{
    return startsNumber(c) || c == 'e' || c == 'E';
}

std::string hexByte(unsigned char c)
{
    // A byte gives at most "U+00FF": six characters and the NUL fit in eight.
    char text[8];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// The code unit of the "\uXXXX" escape at `at`, or -1.
long unicodeEscapeAt(std::string_view text, std::size_t at)
{
    // `at` must not lie beyond text.size(), or substr throws. checkEscape looks for the second
    // half of a pair at `at + 6` only after a whole first escape was found, which keeps to this.
    if (text.substr(at, 2) != "\\u" || text.size() < at + 6) {
        return -1;
    }
    const std::string_view digits = text.substr(at + 2, 4);
    // All four must be hex digits before the conversion: from_chars takes a minus sign and stops
    // quietly at the first character it can't use. So the result is 0 to 0xFFFF and -1 stays free
    // to mean "no escape".
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
        return -1;
    }
    long unit = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), unit, 16);
    return unit;
}

// The -1 of a failed look-up lies in neither surrogate range, so checkEscape can pass it to both
// tests.
bool isHighSurrogate(long unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(long unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends `code` as one to four UTF-8 bytes. For 0xE9 the second branch gives 0xC0 | 3 = 0xC3,
// then 0x80 | 0x29 = 0xA9. Surrogates never arrive here: checkEscape has refused a lone one and
// joined a pair.
void appendUtf8(std::string& text, unsigned long code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

char unescaped(char c)
{
    switch (c) {
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        // A quote, a backslash and a slash stand for themselves. So does a letter that is no JSON
        // escape, since refusing it is left to the reader.
        default: return c;
    }
}

// The end of the string whose opening quote is at `at`: past its closing
// quote, or text.size() when the text ends first.
std::size_t stringEnd(std::string_view text, std::size_t at)
{
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;  // the escaped character cannot end the string
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
    // A backslash as the last byte moves `at` beyond the text, so the size is returned and not
    // `at`.
    return text.size();
}

// Calls `bracket(offset, depth)` for each bracket that opens a level, in the
// order of the text, until it gives true; comments are passed over as the
// stored file's reader passes them. True when it stopped there.
template <typename Bracket>
bool forEachOpening(std::string_view text, Bracket bracket)
{
    std::size_t depth = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            at = stringEnd(text, at);
            continue;
        }
        if (c == '/') {
            const std::size_t end = commentEnd(text, at);
            // For a lone "/" or a block comment that is never closed only the slash is passed, so
            // brackets in the rest of such a comment still count.
            at = end == std::string_view::npos ? at + 1 : end;
            continue;
        }
        if (c == '[' || c == '{') {
            // The depth is raised before the call, so an outermost bracket is reported as level 1.
            if (bracket(at, ++depth)) {
                // The kinds of the brackets are not matched. A closing bracket with nothing open
                // is passed over, as the unsigned depth would otherwise wrap round to a huge
                // level.
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        ++at;
    }
    return false;
}

}  // namespace

std::size_t byteOrderMarkSize(std::string_view text)
{
    // substr gives what there is of a shorter text, which then compares unequal, so no length
    // check is needed.
    return text.substr(0, kByteOrderMarkSize) == kByteOrderMark ? kByteOrderMarkSize : 0;
}

bool isBlank(std::string_view text)
{
    // An empty text counts as blank too.
    return std::all_of(text.begin(), text.end(), isJsonWhitespace);
}

std::size_t commentEnd(std::string_view text, std::size_t start)
{
    if (text.substr(start, 2) == "//") {
        // The line break itself is not part of the comment; callers meet it next as whitespace.
        // The end of the text closes a line comment as well.
        const std::size_t lineEnd = text.find_first_of("\r\n", start + 2);
        return lineEnd == std::string_view::npos ? text.size() : lineEnd;
    }
    if (text.substr(start, 2) == "/*") {
        const std::size_t close = text.find("*/", start + 2);
        return close == std::string_view::npos ? std::string_view::npos : close + 2;
    }
    return std::string_view::npos;
}

std::size_t firstByteAfter(std::string_view text, std::size_t at, bool commentsAllowed)
{
    while (at < text.size()) {
        if (isJsonWhitespace(text[at])) {
            ++at;
        } else if (commentsAllowed && text.substr(at, 2) == "/*" &&
                   commentEnd(text, at) == std::string_view::npos) {
            return at;  // a comment the end of the text cut off
        } else if (commentsAllowed && commentEnd(text, at) != std::string_view::npos) {
            at = commentEnd(text, at);
        } else {
            break;
        }
    }
    // An `at` that was already beyond the text comes back as text.size().
    return std::min(at, text.size());
}

bool mayHoldComment(std::string_view text)
{
    return text.find("//") != std::string_view::npos || text.find("/*") != std::string_view::npos;
}

bool nestsAtLeast(std::string_view text, std::size_t depth)
{
    return bracketAtDepth(text, depth) != std::string_view::npos;
}

std::size_t bracketAtDepth(std::string_view text, std::size_t depth)
{
    std::size_t found = std::string_view::npos;
    // Levels rise one at a time, so the first that is not below `depth` is the one wanted: in
    // "[[1]]" depth 2 gives offset 1. Giving true ends the scan there.
    forEachOpening(text, [&](std::size_t at, std::size_t level) {
        if (level < depth) {
            return false;
        }
        found = at;
        return true;
    });
    return found;
}

bool endsWhereCutShort(std::string_view text, std::size_t offset)
{
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    // A text of whitespace alone, or a stop after the last byte that is not whitespace, means that
    // the reader ran out of text.
    if (last == std::string_view::npos || offset > last) {
        return true;
    }
    const std::string_view rest = text.substr(offset, last + 1 - offset);
    if (rest.front() == '"') {
        // Begins after the opening quote and steps over an escaped character with its backslash. A
        // closing quote means the string was whole, so the reader stopped for another reason.
        for (std::size_t at = 1; at < rest.size(); at += rest[at] == '\\' ? 2 : 1) {
            if (rest[at] == '"') {
                return false;
            }
        }
        return true;
    }
    // A word or number was cut off only if it runs to the end of the text: for "tru" this holds,
    // for "tru]" the bracket shows that the text went on.
    return rest.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
               "0123456789+-.") == std::string_view::npos;
}

// Nothing is scanned yet: duplicateKey(), keyCounts() and depth() are filled by firstProblem().
// The pass and its `lastKey` views point into `text`, which must outlive it.
LexicalPass::LexicalPass(std::string_view text, JsonRules rules, bool findDuplicateKeys)
    : text_(text), rules_(rulesOf(rules)), findDuplicateKeys_(findDuplicateKeys)
{
}

// Walks the text once, handing each token to the check for its kind, and stops at the first
// problem; the counts then cover only what came before it. A duplicate key does not stop the walk
// and is not returned here. The state is not reset, so a pass is good for one call.
std::optional<JsonProblem> LexicalPass::firstProblem()
{
    std::size_t at = byteOrderMarkSize(text_);
    if (at != 0 && !rules_.byteOrderMark) {
        return JsonProblem{0, "a byte order mark starts the text (JSON text has none)"};
    }
    while (at < text_.size()) {
        const char c = text_[at];
        if (isJsonWhitespace(c)) {
            ++at;  // most of a styled list: passed over without a look
            continue;
        }
        if (isLowerLetter(c)) {
            // true, false, null and words the reader refuses: nothing for
            // this pass to look at
            while (at < text_.size() && isLowerLetter(text_[at])) {
                lastSignificant_ = text_[at++];
            }
            continue;
        }
        std::optional<JsonProblem> problem;
        // Each check moves `at` by at least one byte unless it returns a problem, so the loop
        // ends. Without the strict text the bytes of a number go through checkOther one by one.
        if (c == '"') {
            problem = checkString(at);
        } else if (startsNumber(c) && rules_.strictText) {
            problem = checkNumber(at);
        } else {
            problem = checkOther(c, at);
        }
        if (problem) {
            return problem;
        }
        if (c != '/') {
            lastSignificant_ = c;
        }
    }
    return std::nullopt;
}

bool LexicalPass::atKey() const
{
    // In {"a":"b"} the byte before "a" is the brace, which makes it a key; before "b" it is the
    // colon, which makes it a value.
    return !open_.empty() && open_.back().opener == '{' &&
           (lastSignificant_ == '{' || lastSignificant_ == ',');
}

// "element 3: \"name\" " for a string inside an element of the list,
// "element 3: a member name " for its keys, else "a string ".
std::string LexicalPass::stringPlace(bool isKey) const
{
    if (open_.empty() || open_[0].opener != '[' || open_.size() < 2) {
        return "a string ";
    }
    // The commas seen so far in the outer list are the element's index, counted from 0.
    const std::string element = "element " + std::to_string(open_[0].commas) + ": ";
    // The key being read is not noted yet, so `lastKey` would still name the member before it.
    if (open_.size() == 2 && isKey) {
        return element + "a member name ";
    }
    if (open_[1].opener != '{') {
        return element + "a string ";
    }
    // However deep the string lies, it is placed by the element's own member that holds it.
    return element + "\"" + std::string(quotablePart(open_[1].lastKey)) + "\"" +
           cutNote(open_[1].lastKey) + " ";
}

// The escape at `at` (a backslash) and what it adds to `decoded`, when that
// is not null; moves `at` past it.
std::optional<JsonProblem> LexicalPass::checkEscape(std::size_t& at, bool isKey,
                                                    std::string* decoded)
{
    const long unit = unicodeEscapeAt(text_, at);
    if (unit < 0) {
        if (decoded != nullptr) {
            *decoded += unescaped(at + 1 < text_.size() ? text_[at + 1] : '\\');
        }
        at += 2;
        return std::nullopt;
    }
    const long low = isHighSurrogate(unit) ? unicodeEscapeAt(text_, at + 6) : -1;
    if (isLowSurrogate(unit) || (isHighSurrogate(unit) && !isLowSurrogate(low))) {
        return JsonProblem{at, stringPlace(isKey) + "holds a lone surrogate escape (" +
                                   std::string(text_.substr(at, 6)) +
                                   "), which is not valid UTF-8"};
    }
    const unsigned long code = isHighSurrogate(unit)
                                   ? 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                                         (static_cast<unsigned long>(low) - 0xDC00)
                                   : static_cast<unsigned long>(unit);
    if (decoded != nullptr) {
        appendUtf8(*decoded, code);
    }
    at += isHighSurrogate(unit) ? 12 : 6;
    return std::nullopt;
}

// The end of the run of printable ASCII bytes from `at` on, other than a
// quote and a backslash: bytes that need no look in a string.
std::size_t LexicalPass::plainRunEnd(std::size_t at) const
{
    while (at < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[at]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
            break;
        }
        ++at;
    }
    return at;
}

// Moves `at` past the string that starts there. Only the strict text has
// its strings looked at; in the others a string is passed over.
std::optional<JsonProblem> LexicalPass::checkString(std::size_t& at)
{
    // Keys are not noted on this path, so the key counts stay 0 and no duplicate is found.
    if (!rules_.strictText) {
        at = stringEnd(text_, at);
        return std::nullopt;
    }
    const std::size_t start = at++;
    const bool isKey = atKey();
    // Only a key is decoded, and only to find it given twice.
    std::string decodedKey;
    std::string* decoded = isKey && findDuplicateKeys_ ? &decodedKey : nullptr;
    bool asciiOnly = true;  // then the bytes are valid UTF-8 without a second look
    while (at < text_.size() && text_[at] != '"') {
        // A key being decoded must be copied byte by byte, so only other strings can jump over
        // plain runs. Those runs are ASCII by definition and leave `asciiOnly` as it is.
        if (decoded == nullptr) {
            at = plainRunEnd(at);
            if (at == text_.size() || text_[at] == '"') {
                break;
            }
        }
        const unsigned char c = static_cast<unsigned char>(text_[at]);
        asciiOnly = asciiOnly && c < 0x80;
        if (c < 0x20) {
            return JsonProblem{at, "a raw control character (" + hexByte(c) +
                                       ") in a string; write it as an escape"};
        }
        if (c == '\\') {
            if (auto problem = checkEscape(at, isKey, decoded)) {
                return problem;
            }
        } else {
            if (decoded != nullptr) {
                *decoded += static_cast<char>(c);
            }
            ++at;
        }
    }
    // Past the closing quote, or back to the end of the text when the string was never closed.
    at = at < text_.size() ? at + 1 : text_.size();
    const std::string_view token = text_.substr(start, at - start);
    if (!asciiOnly && !isValidUtf8(token)) {
        return JsonProblem{start, "a string that is not valid UTF-8"};
    }
    if (isKey) {
        noteKey(start, token, decodedKey);
    }
    return std::nullopt;
}

void LexicalPass::noteKey(std::size_t start, std::string_view token, std::string& decoded)
{
    // `open_` is not empty here: atKey() was true, so the innermost container is an object and its
    // `countIndex` is valid.
    Container& object = open_.back();
    object.lastKey = token.substr(1, token.size() >= 2 ? token.size() - 2 : 0);
    ++keyCounts_[object.countIndex].second;
    if (findDuplicateKeys_ && !object.keys.insert(decoded).second && !duplicateKey_) {
        duplicateKey_ = JsonProblem{start, "duplicate key: " + quotedInput(decoded)};
    }
}

// Moves `at` past the number that starts there.
std::optional<JsonProblem> LexicalPass::checkNumber(std::size_t& at)
{
    const std::size_t start = at;
    while (at < text_.size() && continuesNumber(text_[at])) {
        ++at;
    }
    const std::string_view token = text_.substr(start, at - start);
    if (!isJsonNumber(token)) {
        return JsonProblem{start, quotedInput(token) + " is not a JSON number"};
    }
    return std::nullopt;
}

// A byte outside strings and numbers; moves `at` past it (past a whole
// comment, where comments are allowed).
std::optional<JsonProblem> LexicalPass::checkOther(char c, std::size_t& at)
{
    // Problems are told at the byte itself, while `at` has already moved on.
    const std::size_t here = at++;
    switch (c) {
        case '\0': return JsonProblem{here, "a NUL byte (JSON text has none outside strings)"};
        case '/':
            if (!rules_.comments) {
                return JsonProblem{here, "a comment (JSON has none)"};
            }
            // A comment cut off by the end of the text, or a lone "/", is
            // the reader's to tell.
            at = commentEnd(text_, here) == std::string_view::npos ? text_.size()
                                                                   : commentEnd(text_, here);
            break;
        case '\'':
            if (rules_.strictText) {
                return JsonProblem{here, "a string in single quotes (JSON strings take \")"};
            }
            break;
        case ',':
            // Kept for the trailing comma, which is noticed only at the bracket after it but
            // reported here: offset 2 in "[1, ]".
            lastComma_ = here;
            if (!open_.empty()) {
                ++open_.back().commas;
            }
            break;
        case '[':
        case '{':
            // Tested before the push, so with a limit of 3 the fourth open bracket is refused and
            // `open_` never grows beyond the limit.
            if (open_.size() + 1 > rules_.maxDepth) {
                return JsonProblem{
                    here, rules_.strictText
                              ? "nested deeper than " + std::to_string(rules_.maxDepth) + " levels"
                              : std::string("nested too deep to be read")};
            }
            // `countIndex` is the place the next entry of `keyCounts_` will take, so the push must
            // come before the object's entry is added. For an array the index is not used.
            open_.push_back(Container{c, {}, {}, 0, keyCounts_.size()});
            depth_ = std::max(depth_, open_.size());
            if (c == '{') {
                keyCounts_.emplace_back(here, 0);
            }
            break;
        case ']':
        case '}':
            if (lastSignificant_ == ',') {
                return JsonProblem{lastComma_, "a trailing comma"};
            }
            // A closing bracket with nothing open, or of the wrong kind, is not reported here:
            // structure is the reader's to judge.
            if (!open_.empty()) {
                open_.pop_back();
            }
            break;
        default: break;
    }
    return std::nullopt;
}

}  // namespace VELKIndexUtils::json
