// SPDX-License-Identifier: MIT
#include "output/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>

#include "output/json_outcome.h"
#include "output/standard_streams.h"

// <syslog.h> is left out on purpose: with _FORTIFY_SOURCE it makes syslog an
// inline function, which this file defines.
extern "C" void vsyslog(int priority, const char* format, va_list arguments);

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

// `format` with `arguments`, as printf writes it; "" when it cannot be.
std::string formatted(const char* format, va_list arguments)
{
    va_list first;
    va_copy(first, arguments);
    char text[1024];
    const int length = std::vsnprintf(text, sizeof text, format, first);
    va_end(first);
    if (length < 0) {
        return std::string();
    }
    if (static_cast<size_t>(length) < sizeof text) {
        return std::string(text, static_cast<size_t>(length));
    }
    std::string whole(static_cast<size_t>(length) + 1, '\0');
    va_list second;
    va_copy(second, arguments);
    std::vsnprintf(whole.data(), whole.size(), format, second);
    va_end(second);
    whole.pop_back();
    return whole;
}

// A line the library logs: to the system log as it is, and to standard
// error once per command, its control characters escaped.
void libraryLine(int priority, const char* format, va_list arguments)
{
    const int error = errno;  // for a "%m" in `format`
    try {
        std::string line = formatted(format, arguments);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();  // as the system log ends a line itself
        }
        if (!line.empty() && libraryLinesShown().insert(line).second) {
            writeStandardError(std::string(kProgramName) + ": " + withControlsEscaped(line) + "\n");
        }
    } catch (...) {
        // Out of memory: the system log still gets the line.
    }
    errno = error;
    vsyslog(priority, format, arguments);
    errno = error;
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

}  // namespace indexfolder

// The library logs through syslog (and, built with _FORTIFY_SOURCE,
// __syslog_chk); the command takes its place for the library, so that what
// the system log gets is shown on standard error too, once.
extern "C" void syslog(int priority, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    indexfolder::libraryLine(priority, format, arguments);
    va_end(arguments);
}

extern "C" void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    indexfolder::libraryLine(priority, format, arguments);
    va_end(arguments);
}
