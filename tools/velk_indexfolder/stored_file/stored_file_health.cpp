// SPDX-License-Identifier: MIT
#include "stored_file/stored_file_health.h"

#include <cerrno>
#include <cstring>

#include <json/json.h>

#include "command_interface/velk_command_interface.h"
#include "output/messages.h"

namespace indexfolder {

namespace {

using State = StoredFileHealth::State;

}  // namespace

// The library tells whether the file reads whole and, when it does not,
// where and how it is damaged: the command says what the library decided.
StoredFileHealth healthOfStoredText(std::string_view text, Json::Value* whole)
{
    StoredFileHealth health;
    // A result that tests false means the text reads whole; `problem` and `position` then stay
    // empty.
    const auto problem = VELKIndexUtils::json::storedTextProblem(text, whole);
    if (!problem) {
        health.state = State::Healthy;
        return health;
    }
    health.state = State::Damaged;
    health.problem = problem->what;
    // Turns the library's offset into the place that message() puts after the file name.
    health.position = TextLines(text).positionOf(problem->offset);
    return health;
}

StoredFileHealth healthOfReadFailure(int error)
{
    StoredFileHealth health;
    // ENOENT must stay apart from the other errors, for a missing file passes trustworthy() and
    // gives no warning. EACCES, say, gives Unreadable with "Permission denied".
    if (error == ENOENT) {
        health.state = State::Missing;
    } else {
        health.state = State::Unreadable;
        // For EINVAL, strerror would say only "Invalid argument", which does not tell the user
        // what is wrong with the file.
        health.problem = error == EINVAL ? "not a regular file" : std::strerror(error);
    }
    return health;
}

std::string StoredFileHealth::message() const
{
    const std::string file = VELKIndexUtils::paths::kConfFile;
    switch (state) {
        case State::Damaged:
            // Without a position the message starts with the bare file name.
            return (position ? locationText(file, *position) : file) +
                   ": the stored list is damaged: " + problem;
        case State::Unreadable: return file + ": the stored list cannot be read: " + problem;
        // Neither state has a `problem` to add, so both leave the switch for the sentence built
        // from stateName.
        case State::Missing:
        case State::Healthy: break;
    }
    return file + ": the stored list is " + stateName(state);
}

void warnUnlessTrustworthy(const StoredFileHealth& health)
{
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
    // Reached only by a value that is none of the enumerators; it keeps the function from ending
    // without a return value.
    return "unreadable";
}

}  // namespace indexfolder
