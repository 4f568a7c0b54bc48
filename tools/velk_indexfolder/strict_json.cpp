// SPDX-License-Identifier: MIT
#include "strict_json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "config/utf8_validity.h"
#include "input_quote.h"
#include "plain_json.h"

namespace indexfolder {

namespace {

bool isJsonWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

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
    return at == token.size();
}

bool startsNumber(char c)
{
    return isDigit(c) || c == '-' || c == '+' || c == '.';
}

bool continuesNumber(char c)
{
    return startsNumber(c) || c == 'e' || c == 'E';
}

std::string hexByte(unsigned char c)
{
    char text[8];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// The code unit of the "\uXXXX" escape at `at`, or -1.
long unicodeEscapeAt(std::string_view text, std::size_t at)
{
    if (text.substr(at, 2) != "\\u" || text.size() < at + 6) {
        return -1;
    }
    const std::string_view digits = text.substr(at + 2, 4);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
        return -1;
    }
    long unit = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), unit, 16);
    return unit;
}

bool isHighSurrogate(long unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(long unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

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
        default: return c;
    }
}

// An array or object the pass is inside, with the keys seen so far.
struct Container {
    char opener;
    std::set<std::string> keys;
    std::string_view lastKey;  // as written, escapes and all
    std::size_t commas = 0;
    std::size_t countIndex = 0;  // of an object: its place in KeyCounts
};

// Each object of the text, by the offset of its "{", with the keys written
// in it: in the order of the text, so in the order of the offsets.
using KeyCounts = std::vector<std::pair<std::size_t, std::size_t>>;

// One pass over the text for what the JSON reader lets through: it takes a
// NUL byte for the end of the text, raw control characters, any bytes and a
// lone surrogate escape in strings, "+1", "-01", "2." and "0.e1" as
// numbers, and throws without a position when the nesting is too deep. A
// key twice is found here too, for the reader names no place for it: only
// when `findDuplicateKeys`, for the reader refuses a key twice itself and
// the place is wanted only then. Structure and the other escapes are left
// to the reader.
class LexicalCheck {
public:
    LexicalCheck(std::string_view text, bool findDuplicateKeys)
        : text_(text), findDuplicateKeys_(findDuplicateKeys)
    {
    }

    std::optional<JsonProblem> firstProblem()
    {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
            return JsonProblem{0, "a byte order mark starts the text (JSON text has none)"};
        }
        for (std::size_t at = 0; at < text_.size();) {
            const char c = text_[at];
            if (isJsonWhitespace(c)) {
                ++at;  // most of a styled list: passed over without a look
                continue;
            }
            if (isLowerLetter(c)) {
                // true, false, null and words the reader refuses: nothing
                // for this pass to look at
                while (at < text_.size() && isLowerLetter(text_[at])) {
                    lastSignificant_ = text_[at++];
                }
                continue;
            }
            std::optional<JsonProblem> problem;
            if (c == '"') {
                problem = checkString(at);
            } else if (startsNumber(c)) {
                problem = checkNumber(at);
            } else {
                problem = checkOther(c, at++);
            }
            if (problem) {
                return problem;
            }
            lastSignificant_ = c;
        }
        return std::nullopt;
    }

    // The first key given twice in one object, found on the way.
    const std::optional<JsonProblem>& duplicateKey() const { return duplicateKey_; }

    // The keys written in each object, counted on the way.
    const KeyCounts& keyCounts() const { return keyCounts_; }
    // How deep arrays and objects nest: 1 for a list of plain values.
    std::size_t depth() const { return depth_; }

private:
    bool atKey() const
    {
        return !open_.empty() && open_.back().opener == '{' &&
               (lastSignificant_ == '{' || lastSignificant_ == ',');
    }

    // "element 3: \"name\" " for a string inside an element of the list,
    // "element 3: a member name " for its keys, else "a string ".
    std::string stringPlace(bool isKey) const
    {
        if (open_.empty() || open_[0].opener != '[' || open_.size() < 2) {
            return "a string ";
        }
        const std::string element = "element " + std::to_string(open_[0].commas) + ": ";
        if (open_.size() == 2 && isKey) {
            return element + "a member name ";
        }
        if (open_[1].opener != '{') {
            return element + "a string ";
        }
        return element + "\"" + std::string(quotablePart(open_[1].lastKey)) + "\"" +
               cutNote(open_[1].lastKey) + " ";
    }

    // The escape at `at` (a backslash) and what it adds to `decoded`, when
    // that is not null; moves `at` past it.
    std::optional<JsonProblem> checkEscape(std::size_t& at, bool isKey, std::string* decoded)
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
        const unsigned long code =
            isHighSurrogate(unit) ? 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                                        (static_cast<unsigned long>(low) - 0xDC00)
                                  : static_cast<unsigned long>(unit);
        if (decoded != nullptr) {
            appendUtf8(*decoded, code);
        }
        at += isHighSurrogate(unit) ? 12 : 6;
        return std::nullopt;
    }

    // The end of the run of printable ASCII bytes from `at` on, other than
    // a quote and a backslash: bytes that need no look in a string.
    std::size_t plainRunEnd(std::size_t at) const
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

    // Moves `at` past the string that starts there.
    std::optional<JsonProblem> checkString(std::size_t& at)
    {
        const std::size_t start = at++;
        const bool isKey = atKey();
        // Only a key is decoded, and only to find it given twice.
        std::string decodedKey;
        std::string* decoded = isKey && findDuplicateKeys_ ? &decodedKey : nullptr;
        bool asciiOnly = true;  // then the bytes are valid UTF-8 without a second look
        while (at < text_.size() && text_[at] != '"') {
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
        at = at < text_.size() ? at + 1 : text_.size();
        const std::string_view token = text_.substr(start, at - start);
        if (!asciiOnly && !VELKIndexUtils::isValidUtf8(token)) {
            return JsonProblem{start, "a string that is not valid UTF-8"};
        }
        if (isKey) {
            noteKey(start, token, decodedKey);
        }
        return std::nullopt;
    }

    void noteKey(std::size_t start, std::string_view token, std::string& decoded)
    {
        Container& object = open_.back();
        object.lastKey = token.substr(1, token.size() >= 2 ? token.size() - 2 : 0);
        ++keyCounts_[object.countIndex].second;
        if (findDuplicateKeys_ && !object.keys.insert(decoded).second && !duplicateKey_) {
            duplicateKey_ = JsonProblem{start, "duplicate key: " + quotedInput(decoded)};
        }
    }

    // Moves `at` past the number that starts there.
    std::optional<JsonProblem> checkNumber(std::size_t& at)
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

    // A byte outside strings and numbers.
    std::optional<JsonProblem> checkOther(char c, std::size_t at)
    {
        switch (c) {
            case '\0': return JsonProblem{at, "a NUL byte (JSON text has none outside strings)"};
            case '/': return JsonProblem{at, "a comment (JSON has none)"};
            case '\'': return JsonProblem{at, "a string in single quotes (JSON strings take \")"};
            case ',':
                lastComma_ = at;
                if (!open_.empty()) {
                    ++open_.back().commas;
                }
                break;
            case '[':
            case '{':
                if (open_.size() + 1 > kMaxJsonDepth) {
                    return JsonProblem{
                        at, "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
                }
                open_.push_back(Container{c, {}, {}, 0, keyCounts_.size()});
                depth_ = std::max(depth_, open_.size());
                if (c == '{') {
                    keyCounts_.emplace_back(at, 0);
                }
                break;
            case ']':
            case '}':
                if (lastSignificant_ == ',') {
                    return JsonProblem{lastComma_, "a trailing comma"};
                }
                if (!open_.empty()) {
                    open_.pop_back();
                }
                break;
            default: break;
        }
        return std::nullopt;
    }

    std::string_view text_;
    bool findDuplicateKeys_;
    std::vector<Container> open_;
    char lastSignificant_ = 0;
    std::size_t lastComma_ = 0;
    std::optional<JsonProblem> duplicateKey_;
    KeyCounts keyCounts_;
    std::size_t depth_ = 0;
};

// Whether every object of `value` holds as many members as keys were
// written in it. The reader keeps the last of a key given twice, so an
// object that holds fewer had one; the offsets tie each object to its count.
// `depthLeft` is how many levels of arrays and objects the text nests from
// `value` on: the members of a value with 1 left hold none, and are not
// looked at.
bool holdsEveryKey(const Json::Value& value, const KeyCounts& counts, std::size_t depthLeft)
{
    if (value.isObject()) {
        const auto offset = static_cast<std::size_t>(value.getOffsetStart());
        const auto count = std::lower_bound(counts.begin(), counts.end(), offset,
                                            [](const std::pair<std::size_t, std::size_t>& object,
                                               std::size_t at) { return object.first < at; });
        if (count == counts.end() || count->first != offset || count->second != value.size()) {
            return false;
        }
    }
    if (depthLeft > 1 && (value.isObject() || value.isArray())) {
        for (const Json::Value& member : value) {
            if ((member.isObject() || member.isArray()) &&
                !holdsEveryKey(member, counts, depthLeft - 1)) {
                return false;
            }
        }
    }
    return true;
}

std::unique_ptr<Json::CharReader> makeStrictReader()
{
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    // A key given twice is found from the keys counted in the first pass:
    // the reader's own check looks each key up once more.
    builder["rejectDupKeys"] = false;
    // The root type is checked by the caller, with a message of its own; a
    // byte order mark is refused above.
    builder["strictRoot"] = false;
    builder["skipBom"] = false;
    // Only a backstop: the nesting was checked before.
    builder["stackLimit"] = static_cast<int>(kMaxJsonDepth) + 8;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

bool isBlank(std::string_view text)
{
    for (char c : text) {
        if (!isJsonWhitespace(c)) {
            return false;
        }
    }
    return true;
}

// "Syntax error: value expected." as "syntax error: value expected".
std::string sentenceAsClause(std::string message)
{
    if (!message.empty() && message.back() == '.') {
        message.pop_back();
    }
    if (!message.empty()) {
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    return message;
}

// The first byte from `at` on that is neither whitespace nor, where
// allowed, a comment; text.size() when there is none.
std::size_t firstByteAfter(std::string_view text, std::size_t at, bool commentsAllowed)
{
    while (at < text.size()) {
        if (isJsonWhitespace(text[at])) {
            ++at;
        } else if (commentsAllowed && text.substr(at, 2) == "//") {
            const std::size_t end = text.find_first_of("\r\n", at);
            at = end == std::string_view::npos ? text.size() : end;
        } else if (commentsAllowed && text.substr(at, 2) == "/*") {
            const std::size_t end = text.find("*/", at + 2);
            at = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            break;
        }
    }
    return std::min(at, text.size());
}

// `text` with each comma before a ']' or '}' made a space, byte for byte:
// the stored file's reader takes such commas and Json::Reader would stop at
// them, before the problem the stored file's reader found.
std::string withTrailingCommasBlank(std::string_view text)
{
    std::string blanked(text);
    for (std::size_t at = 0; at < blanked.size(); ++at) {
        if (blanked[at] == '"') {
            while (++at < blanked.size() && blanked[at] != '"') {
                at += blanked[at] == '\\' ? 1 : 0;
            }
        } else if (blanked[at] == '/' && firstByteAfter(blanked, at, true) > at) {
            at = firstByteAfter(blanked, at, true) - 1;
        } else if (blanked[at] == ',') {
            const std::size_t next = firstByteAfter(blanked, at + 1, true);
            if (next < blanked.size() && (blanked[next] == ']' || blanked[next] == '}')) {
                blanked[at] = ' ';
            }
        }
    }
    return blanked;
}

}  // namespace

std::optional<JsonProblem> readerProblem(std::string_view text, ReaderRules rules)
{
    const bool storedFile = rules == ReaderRules::StoredFile;
    // The stored file's reader skips a byte order mark; Json::Reader would
    // stop at it.
    const std::size_t skipped = storedFile && text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const std::string readable =
        storedFile ? withTrailingCommasBlank(text.substr(skipped)) : std::string(text);
    const std::string_view body = readable;
    Json::Features features = Json::Features::strictMode();
    features.allowComments_ = storedFile;
    features.strictRoot_ = false;
    Json::Reader reader(features);
    Json::Value root;
    bool parsed = false;
    try {
        parsed = reader.parse(body.data(), body.data() + body.size(), root, false);
    } catch (const Json::Exception&) {
        return JsonProblem{skipped, "nested too deep to be read"};
    }
    if (!parsed) {
        const auto errors = reader.getStructuredErrors();
        if (!errors.empty()) {
            const Json::Reader::StructuredError& first = errors.front();
            const auto start =
                static_cast<std::size_t>(std::max<std::ptrdiff_t>(first.offset_start, 0));
            const auto limit = std::max(
                start, static_cast<std::size_t>(std::max<std::ptrdiff_t>(first.offset_limit, 0)));
            const std::string_view span = body.substr(std::min(start, body.size()), limit - start);
            return JsonProblem{skipped + std::min(start, body.size()),
                               withQuoteCut(sentenceAsClause(first.message), span)};
        }
    }
    // What Json::Reader lets pass and the command's readers refuse.
    const std::size_t extra =
        firstByteAfter(body, static_cast<std::size_t>(root.getOffsetLimit()), storedFile);
    if (extra < body.size()) {
        return JsonProblem{skipped + extra, "extra non-whitespace after JSON value"};
    }
    return std::nullopt;
}

std::optional<JsonProblem> parseStrictJson(std::string_view text, Json::Value& value)
{
    if (readPlainJson(text, value)) {
        return std::nullopt;
    }
    return parseStrictJsonFully(text, value);
}

std::optional<JsonProblem> parseStrictJsonFully(std::string_view text, Json::Value& value)
{
    value = Json::Value();
    if (isBlank(text)) {
        return JsonProblem{text.size(), "no JSON value (the text is empty)"};
    }
    LexicalCheck lexical(text, false);
    if (auto problem = lexical.firstProblem()) {
        return problem;
    }
    std::string errors;
    if (makeStrictReader()->parse(text.data(), text.data() + text.size(), &value, &errors) &&
        holdsEveryKey(value, lexical.keyCounts(), lexical.depth())) {
        return std::nullopt;
    }
    // The reader that gives places lets a key twice pass, which a second
    // pass finds; whichever problem stands first is told. The value read is
    // no answer then.
    value = Json::Value();
    std::optional<JsonProblem> problem = readerProblem(text, ReaderRules::Strict);
    LexicalCheck keys(text, true);
    keys.firstProblem();
    const auto& duplicate = keys.duplicateKey();
    if (duplicate && (!problem || duplicate->offset < problem->offset)) {
        problem = duplicate;
    }
    if (!problem) {
        problem = JsonProblem{0, "not JSON the reader takes"};
    }
    return problem;
}

}  // namespace indexfolder
