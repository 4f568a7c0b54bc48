// SPDX-License-Identifier: MIT
// Takes the place of the C library's syslog entry points in test
// executables: the library under test logs into this capture instead of the
// machine's system log. Both the plain and the fortified names are defined.
#include <cstdarg>
#include <cstdio>
#include <syslog.h>

#include "support/test_support.h"

namespace testsupport {

namespace {

std::vector<SyslogLine>& capturedLines()
{
    static std::vector<SyslogLine> lines;
    return lines;
}

void capture(int priority, const char* format, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof buffer, format, args);
    capturedLines().push_back({priority, buffer});
    recordEvent("syslog " + std::to_string(priority) + " " + buffer);
}

}  // namespace

std::vector<SyslogLine> syslogLines()
{
    return capturedLines();
}

void clearSyslog()
{
    capturedLines().clear();
}

}  // namespace testsupport

extern "C" {

void syslog(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    testsupport::capture(priority, format, args);
    va_end(args);
}

void vsyslog(int priority, const char* format, va_list args)
{
    testsupport::capture(priority, format, args);
}

void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    testsupport::capture(priority, format, args);
    va_end(args);
}

void __vsyslog_chk(int priority, int, const char* format, va_list args)
{
    testsupport::capture(priority, format, args);
}

}  // extern "C"
