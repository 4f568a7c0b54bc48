// SPDX-License-Identifier: MIT
#include "terminal_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/test_support.h"
#include "tool_process.h"

namespace tooltest {

namespace {

// Runs the tool as a child on its own pseudo-terminal and collects what it writes there. The
// constructor forks; readUntil and finish both draw from the master side through readSome, which
// appends to shown_, so text read by one stays visible to the other. Each sets its own deadline on
// a monotonic clock, so a change of the wall clock cannot stretch or cut a wait. Once finish has
// reaped the child, ended_ tells the destructor so.
double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TerminalProcess::TerminalProcess(const std::vector<std::string>& arguments, OnTerminal which,
                                 const std::string& outputFile)
{
    const std::vector<std::string> command = toolCommandLine(arguments);
    std::vector<char*> argv;
    for (const std::string& word : command) {
        // The pointers lead into command, which must stay alive and unchanged until execv.
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    int output = -1;
    if (which == OnTerminal::StandardError) {
        // Opened before the fork, so that a failure throws in the test itself; the copy made by
        // dup2 does not inherit O_CLOEXEC and survives execv.
        output = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output < 0) {
            throw std::runtime_error("open " + outputFile + ": " + std::strerror(errno));
        }
    }
    // A wide terminal: no line of the tool is cut to fit it.
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 200;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        signal(SIGPIPE, SIG_DFL);
        if (output >= 0) {
            dup2(output, STDOUT_FILENO);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
        // from the test.
        _exit(127);
    }
    if (output >= 0) {
        close(output);
    }
}

TerminalProcess::~TerminalProcess()
{
    if (!ended_) {
        kill(pid_, SIGKILL);
        finish();
    }
    close(master_);
}

bool TerminalProcess::readSome(double seconds)
{
    pollfd ready{master_, POLLIN, 0};
    // The added millisecond keeps a short remainder from becoming a zero timeout: 0.0004 s gives 0
    // + 1 = 1 ms.
    if (poll(&ready, 1, static_cast<int>(seconds * 1000) + 1) <= 0) {
        return true;  // nothing yet: not the end
    }
    char chunk[4096];
    const ssize_t got = read(master_, chunk, sizeof chunk);
    if (got > 0) {
        shown_.append(chunk, static_cast<size_t>(got));
        return true;
    }
    // EIO once no process holds the terminal any more: the end.
    return got < 0 && errno == EINTR;
}

bool TerminalProcess::readUntil(const std::string& text)
{
    const double deadline = secondsNow() + kStuckSeconds;
    while (shown_.find(text) == std::string::npos) {
        const double left = deadline - secondsNow();
        if (left <= 0 || !readSome(left)) {
            return false;
        }
    }
    return true;
}

int TerminalProcess::finish()
{
    const double deadline = secondsNow() + kStuckSeconds;
    for (;;) {
        const double left = deadline - secondsNow();
        if (left <= 0) {
            kill(pid_, SIGKILL);
            break;
        }
        if (!readSome(left)) {
            break;
        }
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The reaped pid may now be reused, so the destructor must not signal it.
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tooltest
