// SPDX-License-Identifier: MIT
#include "json/reader_rules.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>

#include "json/lexical_pass.h"
#include "json/quoted_text.h"

namespace VELKIndexUtils::json {

namespace {

// jsoncpp gives up at a depth of 1,000 (its stack limit, and the fixed limit
// of its older reader); the margin below covers how it counts.
constexpr std::size_t kNestingThatMayHitTheLimit = 900;
constexpr int kJsoncppStackLimit = 1000;

// Indexed by JsonRules.
constexpr ReaderRules kRules[] = {
    // StrictInput: a key given twice is found from the keys the lexical pass
    // counts (jsoncpp's own check looks each key up once more); the root
    // type is checked by the caller, with a message of its own.
    {false, false, true, false, false, kMaxJsonDepth, static_cast<int>(kMaxJsonDepth) + 8},
    // StoredFile: the last of a key given twice counts, as in jsoncpp's
    // default reader.
    {true, true, false, false, false, kNestingThatMayHitTheLimit, kJsoncppStackLimit},
    // Queue: jsoncpp's strict mode.
    {false, false, false, true, true, kNestingThatMayHitTheLimit, kJsoncppStackLimit},
};

std::unique_ptr<Json::CharReader> newReader(JsonRules rules)
{
    const ReaderRules& row = rulesOf(rules);
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["collectComments"] = false;
    builder["allowComments"] = row.comments;
    builder["skipBom"] = row.byteOrderMark;
    builder["strictRoot"] = row.strictRoot;
    builder["rejectDupKeys"] = row.readerKeyTwice;
    builder["stackLimit"] = row.stackLimit;
    // Nothing may follow the value, and a comma before the end of an array
    // or object is damage, by every row.
    builder["failIfExtra"] = true;
    builder["allowTrailingCommas"] = false;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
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

}  // namespace

const ReaderRules& rulesOf(JsonRules rules)
{
    return kRules[static_cast<std::size_t>(rules)];
}

RuleReader::RuleReader(JsonRules rules) : reader_(newReader(rules)) {}

RuleReader::~RuleReader() = default;

bool RuleReader::read(std::string_view text, Json::Value& value) const
{
    try {
        return reader_->parse(text.data(), text.data() + text.size(), &value, nullptr);
    } catch (const Json::Exception&) {
        rethrowUnlessNestingLimit(text);
        return false;
    }
}

bool readByRules(std::string_view text, JsonRules rules, Json::Value& value)
{
    return RuleReader(rules).read(text, value);
}

std::optional<JsonProblem> readerProblem(std::string_view text, JsonRules rules)
{
    const ReaderRules& row = rulesOf(rules);
    const std::size_t skipped = row.byteOrderMark ? byteOrderMarkSize(text) : 0;
    const std::string_view body = text.substr(skipped);
    Json::Features features = Json::Features::strictMode();
    features.allowComments_ = row.comments;
    features.strictRoot_ = false;
    Json::Reader reader(features);
    Json::Value root;
    bool parsed = false;
    try {
        parsed = reader.parse(body.data(), body.data() + body.size(), root, false);
    } catch (const Json::Exception&) {
        const std::size_t deep = bracketAtDepth(body, kNestingThatMayHitTheLimit);
        return JsonProblem{skipped + (deep == std::string_view::npos ? 0 : deep),
                           "nested too deep to be read"};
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
    // What the older reader lets pass and the rules refuse.
    const std::size_t extra =
        firstByteAfter(body, static_cast<std::size_t>(root.getOffsetLimit()), row.comments);
    if (extra < body.size()) {
        return JsonProblem{skipped + extra, row.comments && body.substr(extra, 2) == "/*"
                                                ? "a comment that is never closed"
                                                : "extra non-whitespace after JSON value"};
    }
    return std::nullopt;
}

Json::Value defaultReaderValue(std::string_view text)
{
    Json::Value result(Json::arrayValue);
    const std::string_view body = text.substr(byteOrderMarkSize(text));
    // Whatever the reader built is the result, also for damaged text:
    // callers test the type themselves. Text nested deeper than the reader
    // allows makes it throw: that counts as damage too.
    try {
        Json::Reader reader;
        reader.parse(body.data(), body.data() + body.size(), result, true);
    } catch (const Json::Exception&) {
        rethrowUnlessNestingLimit(text);
    }
    return result;
}

void rethrowUnlessNestingLimit(std::string_view text)
{
    if (!nestsAtLeast(text, kNestingThatMayHitTheLimit)) {
        // jsoncpp reports a string buffer it could not allocate as a
        // Json::RuntimeError.
        throw std::bad_alloc();
    }
}

}  // namespace VELKIndexUtils::json
