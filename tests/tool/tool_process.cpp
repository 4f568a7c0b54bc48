// SPDX-License-Identifier: MIT
#include "tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "support/child_process.h"
#include "tool_command.h"

// Runs a program as a child process on redirected standard streams and brings back its output and
// how it ended. The runTool overloads build a command line and end in runProgram, which makes the
// pipes, starts the child, closes its own copies of the child's ends, lets exchange move the data
// and then has waitForExit reap the process. That order matters: a write end left open in the
// parent would keep exchange waiting for an end of file that never comes. Failed system calls in
// the parent are thrown as std::runtime_error, while the child's own failures show up in the
// ToolResult.
extern char** environ;

namespace tooltest {

namespace {

// The user and group "nobody" on Debian.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Owns both ends of a pipe; -1 marks an end that is closed. Closing twice does nothing, so
// runProgram can close an end early and leave the rest to the destructor.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        // Close-on-exec drops the child's spare copies. Otherwise the child would hold the write
        // end of its own standard input and never see it end.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        read = fds[0];
        write = fds[1];
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (read >= 0) {
            close(read);
            read = -1;
        }
    }
    void closeWrite()
    {
        if (write >= 0) {
            close(write);
            write = -1;
        }
    }
};

// In the child, between fork and exec: only calls that are safe there.
bool prepareChild(int in, int out, int err, bool asOtherUser, unsigned long addressSpaceLimit)
{
    // An ignored signal stays ignored across exec, and runProgram ignores SIGPIPE in the parent,
    // so the default action has to be put back here.
    signal(SIGPIPE, SIG_DFL);
    // The copies dup2 makes are not close-on-exec, so these three survive exec while the originals
    // go.
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0) {
        return false;
    }
    // The user goes last: after setuid the process has no right left to change its groups.
    if (asOtherUser &&
        (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0)) {
        return false;
    }
    // Soft and hard limit are the same, so the program cannot raise its own limit again; 0 skips
    // the call.
    const struct rlimit limit = {addressSpaceLimit, addressSpaceLimit};
    return addressSpaceLimit == 0 || setrlimit(RLIMIT_AS, &limit) == 0;
}

pid_t startProgram(const std::vector<std::string>& command, int in, int out, int err,
                   const ToolRun& run)
{
    // The pointers borrow from `command`, which must stay unchanged until the child has been
    // started.
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    // Without root the request is dropped, not refused: the program then runs as the tests' own
    // user.
    const bool asOtherUser = run.asOtherUser && canRunAsOtherUser();
    return testsupport::startProgram(argv.data(), [&] {
        return prepareChild(in, out, err, asOtherUser, run.addressSpaceLimit);
    });
}

// Feeds the input and drains the outputs at once, so that a tool that prints
// a lot never blocks on a full pipe. `out` may be absent.
void exchange(const std::string& input, Pipe& in, Pipe* out, Pipe& err, ToolResult& result)
{
    std::string::size_type sent = 0;
    if (input.empty()) {
        in.closeWrite();
    }
    // Ends when both outputs have ended, even if input is left over. A closed end is -1, which
    // poll skips and reports with no events; the same holds for an absent `out`, so its null
    // pointer is never followed below.
    while ((out != nullptr && out->read >= 0) || err.read >= 0) {
        pollfd fds[3] = {{out != nullptr ? out->read : -1, POLLIN, 0},
                         {err.read, POLLIN, 0},
                         {in.write, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        // Any event counts, errors included: once the reader is gone, the write fails with EPIPE
        // and the pipe is closed, where ignoring the event would make poll return at once forever.
        if (fds[2].revents != 0) {
            const ssize_t wrote = write(in.write, input.data() + sent, input.size() - sent);
            sent += wrote > 0 ? static_cast<std::string::size_type>(wrote) : 0;
            if (wrote < 0 || sent == input.size()) {
                in.closeWrite();
            }
        }
        // In the order of the first two poll entries, so that one index serves all three arrays.
        Pipe* sources[2] = {out, &err};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = read(sources[i]->read, chunk, sizeof chunk);
            if (got > 0) {
                // 0 is the end of the output. An interrupted read leaves the pipe open for the
                // next round; other errors end it.
                sinks[i]->append(chunk, static_cast<std::string::size_type>(got));
            } else if (got == 0 || errno != EINTR) {
                sources[i]->closeRead();
            }
        }
    }
    in.closeWrite();
}

void waitForExit(pid_t pid, ToolResult& result)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    // Just one of the two is set: an exit with 3 gives 3 and signal 0, a death by SIGPIPE gives -1
    // and signal 13.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

int openDevFull()
{
    const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open /dev/full");
    }
    return fd;
}

}  // namespace

std::vector<std::string> toolCommandLine(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command(std::begin(kToolCommandPrefix), std::end(kToolCommandPrefix));
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Dropping groups and changing user needs root, hence the effective user, not the real one.
bool canRunAsOtherUser()
{
    return geteuid() == 0;
}

ToolResult runTool(const std::vector<std::string>& arguments, const ToolRun& run)
{
    return runProgram(toolCommandLine(arguments), run);
}

ToolResult runProgram(const std::vector<std::string>& command, const ToolRun& run)
{
    // A tool that stops reading its input must fail the test, not kill it.
    signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    // Stays equal to out.write unless /dev/full takes its place; the comparison after the start
    // uses this to close only a descriptor that `out` does not own.
    int outFd = out.write;
    if (run.output == ToolRun::Output::DevFull) {
        outFd = openDevFull();
    } else if (run.output == ToolRun::Output::ClosedPipe) {
        // Closed before the child starts, so no process holds a reading end and its first write
        // already fails.
        out.closeRead();
    }
    const pid_t pid = startProgram(command, in.read, outFd, err.write, run);
    if (outFd != out.write) {
        close(outFd);
    }
    in.closeRead();
    out.closeWrite();
    err.closeWrite();
    ToolResult result;
    exchange(run.input, in, run.output == ToolRun::Output::Captured ? &out : nullptr, err, result);
    waitForExit(pid, result);
    return result;
}

ToolResult runTool(const std::vector<std::string>& arguments, const std::string& input)
{
    ToolRun run;
    run.input = input;
    return runTool(arguments, run);
}

std::string describe(const std::vector<std::string>& arguments, const ToolResult& result)
{
    std::string text = "velk-indexfolder";
    for (const std::string& argument : arguments) {
        text += " '" + argument + "'";
    }
    return text + "\nexit status " + std::to_string(result.exitStatus) +
           (result.signal != 0 ? " (signal " + std::to_string(result.signal) + ")" : "") +
           "\n--- stdout\n" + result.out + "--- stderr\n" + result.err;
}

}  // namespace tooltest
