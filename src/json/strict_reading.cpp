// SPDX-License-Identifier: MIT
#include "json/strict_reading.h"

#include <algorithm>

#include "json/lexical_pass.h"
#include "json/plain_reader.h"
#include "json/reader_rules.h"

namespace VELKIndexUtils::json {

namespace {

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

}  // namespace

std::optional<JsonProblem> readStrictJson(std::string_view text, Json::Value& value)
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
    LexicalPass lexical(text, JsonRules::StrictInput, false);
    if (auto problem = lexical.firstProblem()) {
        return problem;
    }
    if (readByRules(text, JsonRules::StrictInput, value) &&
        holdsEveryKey(value, lexical.keyCounts(), lexical.depth())) {
        return std::nullopt;
    }
    // The reader that gives places lets a key twice pass, which a second
    // pass finds; whichever problem stands first is told. The value read is
    // no answer then.
    value = Json::Value();
    std::optional<JsonProblem> problem = readerProblem(text, JsonRules::StrictInput);
    LexicalPass keys(text, JsonRules::StrictInput, true);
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

}  // namespace VELKIndexUtils::json
