// SPDX-License-Identifier: MIT
#include "messages.h"

#include <string>

#include "json_outcome.h"
#include "standard_streams.h"

namespace indexfolder {

namespace {

// Writes messages to standard error and hands errors and answers on to be kept before the quiet
// switch is looked at, so a muted answer is still kept; a muted warning leaves no trace.
bool onlyErrors = false;

void report(std::string_view kind, std::string_view text)
{
    // The line is put together first, newline included, so that it goes out in one call.
    std::string line = std::string(kProgramName) + ": ";
    if (!kind.empty()) {
        line.append(kind).append(": ");
    }
    line.append(text).append("\n");
    writeStandardError(line);
}

}  // namespace

void reportError(std::string_view text)
{
    keepError(text);
    report("error", text);
}

void reportWarning(std::string_view text)
{
    if (!onlyErrors) {
        report("warning", text);
    }
}

void reportAnswer(std::string_view text)
{
    keepAnswer(text);
    if (!onlyErrors) {
        report("", text);
    }
}

void muteAllButErrors()
{
    onlyErrors = true;
}

}  // namespace indexfolder
