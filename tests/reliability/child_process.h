// SPDX-License-Identifier: MIT
// Real child processes for the reliability tests: forking a body and
// collecting what it reports, and the process-wide resources (open file
// descriptors, children not reaped) that the library must not leak.
#ifndef VELK_RELIABILITY_CHILD_PROCESS_H
#define VELK_RELIABILITY_CHILD_PROCESS_H

#include <functional>
#include <string>
#include <sys/types.h>

namespace reliability {

// A forked child that ran to its end or died.
struct ChildOutcome {
    int status = 0;      // as waitpid gives it
    std::string report;  // everything the child wrote to its report pipe

    bool exitedWith(int code) const;
    // "exit 3", "signal 11": for failure messages.
    std::string describe() const;
};

// Forks; the child runs `body`, sends the string it returns to the parent and
// ends with _exit(0) (no atexit handlers, no test framework teardown). An
// exception that leaves `body` ends the child with exit code 99.
ChildOutcome runInChild(const std::function<std::string()>& body);

// Forks a child that runs `body` and ends with _exit(body()). The caller
// waits for it with waitForChild.
pid_t startChild(const std::function<int()>& body);

// waitpid, retried on EINTR; the wait status.
int waitForChild(pid_t pid);

// Writes all of `data` to `fd` (EINTR and short writes retried); false on error.
bool writeFully(int fd, const std::string& data);
// Reads `fd` to its end.
std::string readToEnd(int fd);

// Descriptors open in this process, from /proc/self/fd.
int openFdCount();

// True when a child of this process has ended and was not reaped (a
// zombie). Children that still run do not count; nothing is reaped.
bool hasUnreapedChild();

}  // namespace reliability

#endif  // VELK_RELIABILITY_CHILD_PROCESS_H
