/*
 * Starts a program with the given arguments and this process's environment, waits for it, and
 * returns the raw wait status, or -1 on failure.
 */
#include "support/bare_spawn.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace benchsupport {

int spawnAndWait(const char* path, const char* const argv[])
{
    pid_t pid = 0;
    if (posix_spawn(&pid, path, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

}  // namespace benchsupport
