// SPDX-License-Identifier: MIT
#include "support/spawn_floor.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace benchsupport {

namespace {

// Built once: the floor pays for the spawn, not for setting up attributes
// (which costs the library a few microseconds per run).
const posix_spawnattr_t* libraryAttributes()
{
    // The static lives until the process ends, so the returned pointer stays valid for every
    // spawn.
    static posix_spawnattr_t attributes = [] {
        posix_spawnattr_t made;
        posix_spawnattr_init(&made);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&made, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&made, &signals);
        // Without these flags posix_spawn would ignore the two signal sets stored above.
        posix_spawnattr_setflags(&made, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        return made;
    }();
    return &attributes;
}

}  // namespace

int spawnAndWait(const char* path, const char* const argv[], const char* output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) {
        // The open happens in the child, leaving this process's own output alone. With neither
        // O_CREAT nor O_TRUNC, the file must already exist and keeps its old length.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path, &actions, libraryAttributes(),
                                  const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number; pid is meaningful only when that is 0.
    if (error != 0) {
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait, so EINTR retries rather than leaving the child unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

}  // namespace benchsupport
