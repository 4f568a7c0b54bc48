// SPDX-License-Identifier: MIT
#include "standard_streams.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "exit_status.h"
#include "messages.h"

namespace indexfolder {

namespace {

// Writes text to the two standard descriptors with a loop that goes on after partial writes, and
// turns a failed write to standard output into an error message and a failing exit status.
void ignoreSignal(int) {}

bool outputUsed = false;

// 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view text)
{
    // write may take fewer bytes than asked: if it takes 4 of 10, the next round starts at the
    // fifth with 6 left. An empty text makes no call and gives 0.
    while (!text.empty()) {
        const ssize_t wrote = write(fd, text.data(), text.size());
        // Interrupted before a byte was taken: `text` is unchanged, so the same bytes are tried
        // again.
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return 0;
}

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
    outputUsed = true;
    const int error = writeAll(STDOUT_FILENO, text);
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
    writeAll(STDERR_FILENO, text);
}

int printAndExit(std::string_view text, int status)
{
    return writeStandardOutput(text) ? status : kExitFailure;
}

}  // namespace indexfolder
