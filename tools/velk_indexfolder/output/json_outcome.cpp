// SPDX-License-Identifier: MIT
#include "output/json_outcome.h"

#include <cctype>
#include <cstddef>
#include <optional>

#include "exit_status.h"
#include "output/json_output.h"
#include "output/standard_streams.h"

namespace indexfolder {

namespace {

// Collects what a command tells while it runs and turns it into one JSON document at the end. The
// keep and add functions fill a single shared Outcome, whether or not JSON was asked for;
// printOutcomeAsJson() sets the flag and the file names. finishOutcome() comes last: it does
// nothing without that flag or once standard output was used, and otherwise prints the error
// document or the answer document. errorJson() splits a leading file position off a message with
// the take functions, which consume a string_view from its front.
struct Outcome {
    bool asJson = false;
    std::vector<std::string> fileNames;
    std::vector<std::string> errors;
    std::optional<std::string> answer;
    Json::Value answerMembers{Json::objectValue};
};

// Created at the first use, so a message kept before printOutcomeAsJson() lands in the same
// object.
Outcome& outcome()
{
    static Outcome kept;
    return kept;
}

// The decimal number at the start of `text`, and the text after it.
std::optional<Json::UInt64> takeNumber(std::string_view& text)
{
    std::size_t digits = 0;
    // Nineteen digits are at most 9999999999999999999, which fits in 64 unsigned bits, so the sum
    // below cannot overflow. A twentieth digit stays in the text, where the ":" expected next then
    // fails to match.
    while (digits < text.size() && digits < 19 &&
           std::isdigit(static_cast<unsigned char>(text[digits])) != 0) {
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    Json::UInt64 number = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        number = number * 10 + static_cast<Json::UInt64>(text[i] - '0');
    }
    text.remove_prefix(digits);
    return number;
}

bool takePrefix(std::string_view& text, std::string_view prefix)
{
    // substr() stops at the end of a shorter text, which then compares unequal; the text is
    // changed only on a match.
    if (text.substr(0, prefix.size()) != prefix) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// "FILE:LINE:COLUMN: what" or "FILE: what": the place goes to `place`, and
// `text` keeps what is wrong.
bool takePlace(std::string_view& text, const std::string& file, Json::Value& place)
{
    std::string_view rest = text;
    if (!takePrefix(rest, file) || !takePrefix(rest, ":")) {
        return false;
    }
    std::string_view afterPosition = rest;
    const auto line = takeNumber(afterPosition);
    std::optional<Json::UInt64> column;
    if (line && takePrefix(afterPosition, ":")) {
        column = takeNumber(afterPosition);
    }
    if (line && column && takePrefix(afterPosition, ": ")) {
        place["line"] = *line;
        place["column"] = *column;
        rest = afterPosition;
    } else if (!takePrefix(rest, " ")) {
        return false;
    }
    place["file"] = file;
    text = rest;
    return true;
}

Json::Value errorDocument(const Outcome& kept)
{
    Json::Value document(Json::objectValue);
    document["formatVersion"] = kOutcomeDocumentFormat;
    Json::Value& all = document["errors"] = Json::Value(Json::arrayValue);
    for (const std::string& text : kept.errors) {
        all.append(errorJson(text, kept.fileNames));
    }
    if (kept.errors.empty()) {
        // Every outcome has a document, even one no message told.
        all.append(errorJson("the command ended without a result", {}));
    }
    // "error" repeats the first of "errors". It is set after the fallback above, so the array has
    // an element by now.
    document["error"] = all[0];
    return document;
}

Json::Value answerDocument(const Outcome& kept)
{
    Json::Value document(Json::objectValue);
    document["formatVersion"] = kOutcomeDocumentFormat;
    for (const std::string& name : kept.answerMembers.getMemberNames()) {
        document[name] = kept.answerMembers[name];
    }
    // The answer must be set: finishOutcome() checks that before it calls this.
    document["answer"]["message"] = *kept.answer;
    return document;
}

}  // namespace

void printOutcomeAsJson(std::vector<std::string> fileNames)
{
    outcome().asJson = true;
    outcome().fileNames = std::move(fileNames);
}

void keepError(std::string_view text)
{
    outcome().errors.emplace_back(text);
}

void keepAnswer(std::string_view text)
{
    // A later answer replaces the earlier one, while errors add up.
    outcome().answer = std::string(text);
}

void addAnswerMember(const char* name, const Json::Value& value)
{
    outcome().answerMembers[name] = value;
}

Json::Value errorJson(std::string_view text, const std::vector<std::string>& fileNames)
{
    // The longest name that fits, so that "a.json:" never reads as "a".
    Json::Value error(Json::objectValue);
    std::string_view message = text;
    std::size_t longestName = 0;
    for (const std::string& file : fileNames) {
        std::string_view rest = text;
        Json::Value place(Json::objectValue);
        // The comparison is strict, so an empty name is never taken and a repeated one changes
        // nothing. Each try has its own `rest` and `place`, and a name that does not fit leaves no
        // trace.
        if (file.size() > longestName && takePlace(rest, file, place)) {
            longestName = file.size();
            message = rest;
            error = place;
        }
    }
    error["message"] = std::string(message);
    return error;
}

int finishOutcome(int status)
{
    const Outcome& kept = outcome();
    if (!kept.asJson || standardOutputUsed()) {
        return status;
    }
    // One error is enough to make it an error document, even if an answer was kept too.
    const bool answered = kept.errors.empty() && kept.answer.has_value();
    return printAndExit(jsonDocument(answered ? answerDocument(kept) : errorDocument(kept)),
                        status);
}

}  // namespace indexfolder
