// SPDX-License-Identifier: MIT
// DORVUExec: runs a program with exactly four arguments and waits for it.
//
// The program is started with posix_spawn, without a shell and without a
// search of PATH; its argument list is the path itself followed by the four
// texts, and it gets the caller's environment, an empty signal mask and
// default signal actions. The call waits until the program has ended, so no
// zombie stays behind, and opens no descriptor of its own.
//
// Result 0 when the program ran and exited with status 0, else -1 with a code
// (see last_error.h): the posix_spawn error (ENOENT for a missing program),
// kExitStatusCode | status for a non-zero exit, kTermSignalCode | signal when
// a signal ended it, or the waitpid error. Some C libraries (glibc under
// qemu-user) cannot report a failed exec from posix_spawn and show it as a
// child that exits with 127; that too ends in -1, with the code 0x1007F.
#include <cerrno>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include "platform/host/last_error.h"
#include "platform/host/platform_export.h"
#include "platform/velk_platform.h"

extern char** environ;

namespace velkhost {

namespace {

// Signal mask and actions of the caller are not the program's business.
class CleanSpawnAttributes {
public:
    CleanSpawnAttributes()
    {
        posix_spawnattr_init(&attributes_);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes_, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes_, &signals);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~CleanSpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    CleanSpawnAttributes(const CleanSpawnAttributes&) = delete;
    CleanSpawnAttributes& operator=(const CleanSpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

int waitForExit(pid_t child, int& status)
{
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int resultOfExit(int status)
{
    if (WIFEXITED(status)) {
        const int exitStatus = WEXITSTATUS(status);
        return exitStatus == 0 ? 0 : failWith(kExitStatusCode | exitStatus);
    }
    if (WIFSIGNALED(status)) {
        return failWith(kTermSignalCode | WTERMSIG(status));
    }
    return failWith(ECHILD);
}

int runProgram(const char* path, const char* const arguments[4])
{
    for (int index = 0; index < 4; ++index) {
        if (arguments[index] == nullptr) {
            return failWith(EINVAL);
        }
    }
    if (path == nullptr) {
        return failWith(EINVAL);
    }
    // posix_spawn takes char* const[] but changes neither the array nor the texts.
    char* argv[] = {const_cast<char*>(path),         const_cast<char*>(arguments[0]),
                    const_cast<char*>(arguments[1]), const_cast<char*>(arguments[2]),
                    const_cast<char*>(arguments[3]), nullptr};
    const CleanSpawnAttributes attributes;
    pid_t child = -1;
    if (const int error = posix_spawn(&child, path, nullptr, attributes.get(), argv, environ)) {
        return failWith(error);
    }
    int status = 0;
    if (const int error = waitForExit(child, status)) {
        return failWith(error);
    }
    return resultOfExit(status);
}

}  // namespace

}  // namespace velkhost

extern "C" VELK_PLATFORM_EXPORT int DORVUExec(const char* path, const char* arg1, const char* arg2,
                                              const char* arg3, const char* arg4)
{
    const char* const arguments[4] = {arg1, arg2, arg3, arg4};
    return velkhost::runProgram(path, arguments);
}
