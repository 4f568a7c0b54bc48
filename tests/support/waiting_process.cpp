// SPDX-License-Identifier: MIT
#include "support/waiting_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testsupport {

WaitingProcess::WaitingProcess()
{
    int ends[2];
    // Close-on-exec: a program the test starts meanwhile holds no end.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::abort();
    }
    pid_ = fork();
    if (pid_ < 0) {
        std::abort();
    }
    if (pid_ == 0) {
        close(ends[1]);
        char byte;
        // Returns once the test closes the writing end (or dies).
        while (read(ends[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ends[0]);
    release_ = ends[1];
}

void WaitingProcess::end()
{
    if (release_ >= 0) {
        close(release_);
        release_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

pid_t pidOfAnEndedProcess()
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

}  // namespace testsupport
