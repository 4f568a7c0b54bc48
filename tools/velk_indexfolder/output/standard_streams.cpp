// SPDX-License-Identifier: MIT
#include "output/standard_streams.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "exit_status.h"
#include "output/messages.h"
#include "command_interface/velk_command_interface.h"

namespace indexfolder {

namespace {

// Sends text to the two standard descriptors through the library's writeAll, and turns a failed
// write to standard output into an error message and a failing exit status.
void ignoreSignal(int) {}

bool outputUsed = false;

}  // namespace

void writeFailuresAsErrors()
{
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

bool writeStandardOutput(std::string_view text)
{
    // Set before the write, so a failed write and an empty text count as use too; nothing here
    // sets it back.
    outputUsed = true;
    const int error = VELKIndexUtils::posix::writeAll(STDOUT_FILENO, text.data(), text.size());
    if (error != 0) {
        reportError(std::string("cannot write standard output: ") + std::strerror(error));
        return false;
    }
    return true;
}

bool standardOutputUsed()
{
    return outputUsed;
}

void writeStandardError(std::string_view text)
{
    VELKIndexUtils::posix::writeAll(STDERR_FILENO, text.data(), text.size());
}

int printAndExit(std::string_view text, int status)
{
    // A failed write replaces `status` even when that already told of another failure.
    return writeStandardOutput(text) ? status : kExitFailure;
}

}  // namespace indexfolder
