#include "strict_json.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "config/storable_text.h"
#include "text_lines.h"

namespace indexfolder {

namespace {

bool isJsonWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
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

// One pass over the text for what the JSON reader lets through: it takes a
// NUL byte for the end of the text, raw control characters and any bytes in
// strings, "+1", "-01", "2." and "0.e1" as numbers, and throws without a
// position when the nesting is too deep. Structure, escapes and duplicate
// keys are left to the reader.
class LexicalCheck {
public:
    explicit LexicalCheck(std::string_view text) : text_(text) {}

    std::optional<JsonProblem> firstProblem()
    {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
            return JsonProblem{0, "a byte order mark starts the text (JSON text has none)"};
        }
        for (std::size_t at = 0; at < text_.size();) {
            const char c = text_[at];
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
            if (!isJsonWhitespace(c)) {
                lastSignificant_ = c;
            }
        }
        return std::nullopt;
    }

private:
    // Moves `at` past the string that starts there.
    std::optional<JsonProblem> checkString(std::size_t& at)
    {
        const std::size_t start = at++;
        while (at < text_.size() && text_[at] != '"') {
            const unsigned char c = static_cast<unsigned char>(text_[at]);
            if (c < 0x20) {
                return JsonProblem{at, "a raw control character (" + hexByte(c) +
                                           ") in a string; write it as an escape"};
            }
            at += c == '\\' ? 2 : 1;
        }
        at = at < text_.size() ? at + 1 : text_.size();
        if (!VELKIndexUtils::isStorableText(text_.substr(start, at - start))) {
            return JsonProblem{start, "a string that is not valid UTF-8"};
        }
        return std::nullopt;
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
            return JsonProblem{start, "'" + std::string(token) + "' is not a JSON number"};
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
            case ',': lastComma_ = at; break;
            case '[':
            case '{':
                if (++depth_ > kMaxJsonDepth) {
                    return JsonProblem{
                        at, "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
                }
                break;
            case ']':
            case '}':
                if (lastSignificant_ == ',') {
                    return JsonProblem{lastComma_, "a trailing comma"};
                }
                depth_ -= depth_ > 0 ? 1 : 0;
                break;
            default: break;
        }
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t depth_ = 0;
    char lastSignificant_ = 0;
    std::size_t lastComma_ = 0;
};

std::unique_ptr<Json::CharReader> makeStrictReader()
{
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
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

}  // namespace

JsonProblem firstReaderProblem(std::string_view text, const std::string& errors)
{
    int line = 0;
    int column = 0;
    std::sscanf(errors.c_str(), "* Line %d, Column %d", &line, &column);
    const std::size_t messageStart = errors.find("\n  ");
    std::string what = messageStart == std::string::npos
                           ? errors
                           : errors.substr(messageStart + 3,
                                           errors.find('\n', messageStart + 3) - messageStart - 3);
    if (!what.empty() && what.back() == '.') {
        what.pop_back();
    }
    if (!what.empty()) {
        what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    }
    const TextLines lines(text);
    return {lines.offsetOfReaderPosition(static_cast<std::size_t>(line),
                                         static_cast<std::size_t>(column)),
            what};
}

std::optional<JsonProblem> parseStrictJson(std::string_view text, Json::Value& value)
{
    if (isBlank(text)) {
        return JsonProblem{text.size(), "no JSON value (the text is empty)"};
    }
    if (auto problem = LexicalCheck(text).firstProblem()) {
        return problem;
    }
    std::string errors;
    if (!makeStrictReader()->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        return firstReaderProblem(text, errors);
    }
    return std::nullopt;
}

}  // namespace indexfolder
