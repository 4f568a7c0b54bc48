// SPDX-License-Identifier: MIT
#include "log/system_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "log/log_line_observer.h"

namespace VELKIndexUtils::logmsg {

namespace {

// Set only by a program that shows the library's lines (the command),
// before it calls the library; never by the library itself.
LogLineObserverFunction observerFunction = nullptr;
void* observerContext = nullptr;

// The line `format` and `arguments` make, as printf writes it, with errno at
// `error` for a "%m"; "" when it cannot be formatted.
std::string formatted(int error, const char* format, va_list arguments)
{
    va_list first;
    va_copy(first, arguments);
    char text[1024];
    errno = error;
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
    errno = error;
    std::vsnprintf(whole.data(), whole.size(), format, second);
    va_end(second);
    whole.pop_back();
    return whole;
}

// Tells the observer of the line, without the final newline that the
// system log leaves out too. Out of memory, the line is not told: the
// system log still gets it.
void tellObserver(int error, const char* format, va_list arguments)
{
    try {
        std::string line = formatted(error, format, arguments);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        observerFunction(observerContext, line.c_str());
    } catch (...) {
    }
}

}  // namespace

void setLogLineObserver(LogLineObserverFunction observer, void* context)
{
    observerFunction = observer;
    observerContext = context;
}

void logLine(int priority, const char* format, ...)
{
    const int error = errno;
    va_list arguments;
    va_start(arguments, format);
    if (observerFunction != nullptr) {
        tellObserver(error, format, arguments);
    }
    errno = error;
    vsyslog(priority, format, arguments);
    va_end(arguments);
    errno = error;
}

}  // namespace VELKIndexUtils::logmsg
