// SPDX-License-Identifier: MIT
#include "output/messages.h"

#include <cstdio>
#include <set>
#include <string>

#include "command_interface/velk_command_interface.h"
#include "output/json_outcome.h"
#include "output/standard_streams.h"

namespace indexfolder {

namespace {

bool onlyErrors = false;

void report(std::string_view kind, std::string_view text)
{
    std::string line = std::string(kProgramName) + ": ";
    if (!kind.empty()) {
        line.append(kind).append(": ");
    }
    line.append(withControlsEscaped(text)).append("\n");
    writeStandardError(line);
}

// The library's lines shown so far: one the library logs again (each read
// of the stored list, each look-up of a share) is shown once.
std::set<std::string>& libraryLinesShown()
{
    static std::set<std::string> shown;
    return shown;
}

// A line the library sends to the system log: shown on standard error too,
// once per command, its control characters escaped.
void showLibraryLine(void*, const char* text)
{
    try {
        const std::string line(text);
        if (!line.empty() && libraryLinesShown().insert(line).second) {
            writeStandardError(std::string(kProgramName) + ": " + withControlsEscaped(line) + "\n");
        }
    } catch (...) {
        // Out of memory: the system log still gets the line.
    }
}

}  // namespace

std::string withControlsEscaped(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            escaped += c;
            continue;
        }
        switch (c) {
            case '\b': escaped += "\\b"; break;
            case '\f': escaped += "\\f"; break;
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\t': escaped += "\\t"; break;
            default: {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", byte);
                escaped += code;
            }
        }
    }
    return escaped;
}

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

void showLibraryLines()
{
    VELKIndexUtils::logmsg::setLogLineObserver(showLibraryLine, nullptr);
}

}  // namespace indexfolder
