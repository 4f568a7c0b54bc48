// SPDX-License-Identifier: MIT
// Runs a program and prints its peak resident set, as the kernel counted it
// for the child (ru_maxrss), in KiB. The program's standard output goes to
// standard error, so that the figure is all this prints.
//   velk_resident_peak PROGRAM [ARGUMENT...]
// Exits with the program's exit status, or 1 when it could not be run.
#include <cerrno>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: velk_resident_peak PROGRAM [ARGUMENT...]\n");
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[1]);
        return 1;
    }
    int status = 0;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            return 1;
        }
    }
    std::printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
