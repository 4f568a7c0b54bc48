#include "messages.h"

#include <string>

#include "standard_streams.h"

namespace indexfolder {

namespace {

void report(std::string_view kind, std::string_view text)
{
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
    report("error", text);
}

void reportWarning(std::string_view text)
{
    report("warning", text);
}

void reportAnswer(std::string_view text)
{
    report("", text);
}

}  // namespace indexfolder
