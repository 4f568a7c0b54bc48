// SPDX-License-Identifier: MIT
// Real child processes for the tests: a function or a program run in a
// forked child and the status it ends with, what a child reports back, and
// the process-wide resources (open descriptors, children not reaped) that the
// library must not leak.
#ifndef VELK_TEST_CHILD_PROCESS_H
#define VELK_TEST_CHILD_PROCESS_H

#include <functional>
#include <string>
#include <sys/types.h>

namespace testsupport {

// True when the wait status `status` says the child exited with `code`.
bool exitedWith(int status, int code);
// "exit 3", "signal 11": a wait status for failure messages.
std::string describeStatus(int status);

// A forked child that ran to its end or died.
struct ChildOutcome {
    int status = 0;      // as waitpid gives it
    std::string report;  // everything the child wrote to its report pipe

    bool exitedWith(int code) const { return testsupport::exitedWith(status, code); }
    std::string describe() const { return describeStatus(status); }
};

// Forks a child that runs `body` and ends with _exit(body()): no atexit
// handlers, no test framework teardown. An exception that leaves `body` ends
// it with 99. Throws when fork fails. The caller waits for it with
// waitForChild.
pid_t startChild(const std::function<int()>& body);

// Forks a child that runs `prepare` (between fork and exec: only calls that
// are safe there), then the program argv[0] found on PATH with `argv`, a
// null-terminated array built before the call. The child ends with 126 when
// `prepare` returns false and 127 when the program cannot be started.
pid_t startProgram(char* const argv[], const std::function<bool()>& prepare);

// waitpid, retried on EINTR; the wait status. Throws when there is no such
// child.
int waitForChild(pid_t pid);

// Runs `body` in a child started with startChild, which sends the string it
// returns to the parent and ends with 0 (98 when the string cannot be sent).
ChildOutcome runInChild(const std::function<std::string()>& body);

// Writes all of `data` to `fd` (EINTR and short writes retried); false on error.
bool writeFully(int fd, const std::string& data);
// Reads `fd` to its end.
std::string readToEnd(int fd);

// Descriptors open in this process, from /proc/self/fd.
int openFdCount();

// True when a child of this process has ended and was not reaped (a
// zombie). Children that still run do not count; nothing is reaped.
bool hasUnreapedChild();

}  // namespace testsupport

#endif  // VELK_TEST_CHILD_PROCESS_H
