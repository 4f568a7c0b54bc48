// SPDX-License-Identifier: MIT
#include "stored_file_health.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <json/json.h>

#include "config/fixed_paths.h"
#include "config/whole_stored_list.h"
#include "json_words.h"
#include "messages.h"
#include "strict_json.h"

namespace indexfolder {

namespace {

using State = StoredFileHealth::State;

StoredFileHealth damaged(std::string_view text, std::size_t offset, const std::string& problem)
{
    StoredFileHealth health;
    health.state = State::Damaged;
    health.problem = problem;
    health.position = TextLines(text).positionOf(offset);
    return health;
}

// True when the reader stopped at the end of the text, or inside a string,
// a word or a number that the end of the text cut off: the file was cut
// short rather than written wrong.
bool endsWhereCutShort(std::string_view text, std::size_t offset)
{
    // Trailing white space does not count as content. In "[1, " the last content is the comma at
    // 2, so a reader that stopped at 3 or 4 ran out of text. Past this test, rest holds at least
    // one character, which front() needs.
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    if (last == std::string_view::npos || offset > last) {
        return true;
    }
    std::string_view rest = text.substr(offset, last + 1 - offset);
    if (rest.front() == '"') {
        // Starts after the opening quote and steps over a backslash together with the character it
        // escapes, so an escaped quote does not close the string. Finding a real closing quote
        // means that the string was complete and the fault lies elsewhere.
        for (std::size_t at = 1; at < rest.size(); at += rest[at] == '\\' ? 2 : 1) {
            if (rest[at] == '"') {
                return false;
            }
        }
        return true;
    }
    // A word or number was cut off only if it runs to the end of the content: "[tru" counts as cut
    // short, "[tru, 1]" does not, because of the comma.
    return rest.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
               "0123456789+-.") == std::string_view::npos;
}

const char kExtraAfterValue[] = "extra non-whitespace after JSON value";

// As the library reads the file: comments allowed; but nothing may follow
// the value.
std::unique_ptr<Json::CharReader> makeStoredFileReader()
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["failIfExtra"] = true;
    builder["skipBom"] = true;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

}  // namespace

// The library decides whether the file reads whole; what follows only says
// where and how a file that does not is damaged.
StoredFileHealth healthOfStoredText(std::string_view text, Json::Value* whole)
{
    if (VELKIndexUtils::readsWhole(text, whole)) {
        StoredFileHealth health;
        health.state = State::Healthy;
        return health;
    }
    // Tested before parsing, so that a blank file is called empty rather than cut short.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return damaged(text, 0, "the file is empty");
    }
    // The reader takes a NUL byte for the end of the text.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return damaged(text, nul, "a NUL byte");
    }
    Json::Value value;
    std::string errors;
    bool parsed = false;
    // JsonCpp throws when nesting passes its stack limit, instead of returning false. No offset
    // comes with the exception, so this health has no position.
    try {
        parsed =
            makeStoredFileReader()->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const Json::Exception&) {
        StoredFileHealth health;
        health.state = State::Damaged;
        health.problem = "nested too deep to be read";
        return health;
    }
    if (!parsed) {
        const JsonProblem problem = readerProblem(text, ReaderRules::StoredFile)
                                        .value_or(JsonProblem{0, "not JSON the library reads"});
        // Has to come before the cut-short test: in "[] x" the stray word also runs to the end of
        // the text and would pass for a truncated one.
        if (problem.what == kExtraAfterValue) {
            return damaged(text, problem.offset, "junk after the list");
        }
        if (endsWhereCutShort(text, problem.offset)) {
            return damaged(text, problem.offset, "cut short: the list ends before it is complete");
        }
        return damaged(text, problem.offset, problem.what);
    }
    // From here the text did parse, so the damage is in its shape: first the outer value, then the
    // first element that is not an object, counted from 0. In "[{}, 3]" that is element 1.
    if (!value.isArray()) {
        return damaged(text, static_cast<std::size_t>(value.getOffsetStart()),
                       std::string("it holds ") + jsonTypeName(value) + ", not a list");
    }
    for (Json::ArrayIndex index = 0; index < value.size(); ++index) {
        if (!value[index].isObject()) {
            return damaged(text, static_cast<std::size_t>(value[index].getOffsetStart()),
                           "element " + std::to_string(index) + " is " +
                               jsonTypeName(value[index]) + ", not an entry (an object)");
        }
    }
    // Reached when the library refuses a text in which none of the checks above found a fault, so
    // only the start of the file can be pointed at.
    return damaged(text, 0, "not a whole list");
}

StoredFileHealth healthOfReadFailure(int error)
{
    StoredFileHealth health;
    if (error == ENOENT) {
        health.state = State::Missing;
    } else {
        health.state = State::Unreadable;
        // EINVAL gets its own words, as strerror would only speak of an invalid argument.
        health.problem = error == EINVAL ? "not a regular file" : std::strerror(error);
    }
    return health;
}

std::string StoredFileHealth::message() const
{
    const std::string file = VELKIndexUtils::paths::kConfFile;
    switch (state) {
        case State::Damaged:
            // The position is absent for a list nested too deep; the message then names the file
            // alone.
            return (position ? locationText(file, *position) : file) +
                   ": the stored list is damaged: " + problem;
        case State::Unreadable: return file + ": the stored list cannot be read: " + problem;
        case State::Missing:
        case State::Healthy: break;
    }
    return file + ": the stored list is " + stateName(state);
}

void warnUnlessTrustworthy(const StoredFileHealth& health)
{
    // A missing file is trustworthy, being the empty list, and so draws no warning.
    if (!health.trustworthy()) {
        reportWarning(health.message());
    }
}

const char* stateName(StoredFileHealth::State state)
{
    switch (state) {
        case State::Missing: return "missing";
        case State::Healthy: return "healthy";
        case State::Damaged: return "damaged";
        case State::Unreadable: return "unreadable";
    }
    return "unreadable";
}

}  // namespace indexfolder
