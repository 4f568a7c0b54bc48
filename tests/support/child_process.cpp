// SPDX-License-Identifier: MIT
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "posix/read_all.h"
#include "posix/write_all.h"

namespace testsupport {

// Forks children for the tests, collects what they report and decodes how they ended. startChild
// does the forking; startProgram and runInChild hand it a body that execs a program or sends a
// string through a pipe. The raw status from waitForChild is what exitedWith and describeStatus
// take apart.
bool exitedWith(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

std::string describeStatus(int status)
{
    if (WIFEXITED(status)) {
        return "exit " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

bool writeFully(int fd, const std::string& data)
{
    return VELKIndexUtils::posix::writeAll(fd, data.data(), data.size()) == 0;
}

std::string readToEnd(int fd)
{
    std::string text;
    VELKIndexUtils::posix::appendAll(fd, text);
    return text;
}

int waitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + strerror(errno));
        }
    }
    return status;
}

pid_t startChild(const std::function<int()>& body)
{
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    }
    if (pid == 0) {
        // Stays 99 when body throws. The exception is swallowed here because it would otherwise
        // unwind the copied stack and let the child run on as a second test process.
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    return pid;
}

pid_t startProgram(char* const argv[], const std::function<bool()>& prepare)
{
    return startChild([&] {
        if (!prepare()) {
            return 126;
        }
        execvp(argv[0], argv);
        return 127;
    });
}

ChildOutcome runInChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error(std::string("pipe: ") + strerror(errno));
    }
    pid_t pid = startChild([&] {
        close(fds[0]);
        const std::string report = body();
        return writeFully(fds[1], report) ? 0 : 98;
    });
    // The pipe reaches its end only when no writer is left, so with this copy open readToEnd would
    // block forever.
    close(fds[1]);
    ChildOutcome outcome;
    // Read before the wait: a child whose report overfills the pipe blocks in its write until
    // someone drains it, and a parent already in waitpid would not.
    outcome.report = readToEnd(fds[0]);
    close(fds[0]);
    outcome.status = waitForChild(pid);
    return outcome;
}

int openFdCount()
{
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        throw std::runtime_error("cannot list /proc/self/fd");
    }
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    return count - 1;  // the descriptor of the listing itself
}

bool hasUnreapedChild()
{
    siginfo_t info;
    memset(&info, 0, sizeof info);
    // When children exist but none has ended, WNOHANG makes this succeed and si_pid stays 0.
    // WNOWAIT leaves an ended child to be reaped by its owner.
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return false;  // ECHILD: no children at all
    }
    return info.si_pid != 0;
}

}  // namespace testsupport
