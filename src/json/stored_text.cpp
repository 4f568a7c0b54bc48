// SPDX-License-Identifier: MIT
#include "json/stored_text.h"

#include <string>

#include "json/lexical_pass.h"
#include "json/misread_comments.h"
#include "json/plain_reader.h"
#include "json/quoted_text.h"
#include "json/reader_rules.h"

namespace VELKIndexUtils::json {

namespace {

constexpr char kExtraAfterValue[] = "extra non-whitespace after JSON value";

// Why a value that reads is no list of entries; nothing when it is one.
// Offsets are those of the value's text, `shift` bytes into the file.
std::optional<JsonProblem> shapeProblem(const Json::Value& value, std::size_t shift)
{
    const auto at = [shift](const Json::Value& part) {
        return shift + static_cast<std::size_t>(part.getOffsetStart());
    };
    if (!value.isArray()) {
        return JsonProblem{at(value),
                           std::string("it holds ") + jsonTypeName(value) + ", not a list"};
    }
    Json::ArrayIndex index = 0;
    for (const Json::Value& element : value) {
        if (!element.isObject()) {
            return JsonProblem{at(element), "element " + std::to_string(index) + " is " +
                                                jsonTypeName(element) +
                                                ", not an entry (an object)"};
        }
        ++index;
    }
    return std::nullopt;
}

// The first fault of a text that does not read: the lexical pass's or the
// reader's, whichever stands first, in the words of the stored file.
JsonProblem unreadableProblem(std::string_view text)
{
    std::optional<JsonProblem> lexical =
        LexicalPass(text, JsonRules::StoredFile, false).firstProblem();
    std::optional<JsonProblem> reader = readerProblem(text, JsonRules::StoredFile);
    if (lexical && (!reader || lexical->offset <= reader->offset)) {
        return *lexical;
    }
    if (!reader) {
        return JsonProblem{0, "not JSON the library reads"};
    }
    if (reader->what == kExtraAfterValue) {
        reader->what = "junk after the list";
    } else if (endsWhereCutShort(text, reader->offset)) {
        reader->what = "cut short: the list ends before it is complete";
    }
    return *reader;
}

}  // namespace

std::optional<JsonProblem> storedTextProblem(std::string_view text, Json::Value* whole)
{
    const std::size_t begin = byteOrderMarkSize(text);
    const std::string_view body = text.substr(begin);
    if (isBlank(body)) {
        return JsonProblem{0, "the file is empty"};
    }
    // The reader takes a NUL byte for the end of the text.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return JsonProblem{nul, "a NUL byte"};
    }
    // A whole plain list, as the library writes one of ASCII names, is read
    // by the quick reader; anything else by jsoncpp, which alone tells
    // what is wrong. Both give the same value of a plain text.
    Json::Value value;
    if (!readPlainJson(body, value) && !readByRules(body, JsonRules::StoredFile, value)) {
        return unreadableProblem(text);
    }
    if (auto problem = shapeProblem(value, begin)) {
        return problem;
    }
    if (whole != nullptr) {
        *whole = std::move(value);
    }
    return std::nullopt;
}

Json::Value storedValueOfText(std::string_view text)
{
    Json::Value result;
    // A plain text holds no comment: jsoncpp would build this very value.
    if (readPlainJson(text.substr(byteOrderMarkSize(text)), result,
                      PlainNumbers::AsDefaultReader) &&
        result.isArray()) {
        return result;
    }
    result = defaultReaderValue(text);
    if (mayHoldMisreadComment(text)) {
        dropMalformedComments(result);
    }
    return result;
}

}  // namespace VELKIndexUtils::json
