// SPDX-License-Identifier: MIT
// DORVUExec: runs a program with exactly four arguments and waits for it
// (but for the test modes below).
//
// The program is started with posix_spawn, without a shell and without a
// search of PATH; its argument list is the path itself followed by the four
// texts, and it gets the caller's environment, an empty signal mask and
// default signal actions. The call waits until the program has ended, so no
// zombie stays behind, and leaves no descriptor of its own open.
//
// Result 0 when the program ran and exited with status 0, else -1 with a code
// (see last_error.h): the posix_spawn error (ENOENT for a missing program),
// kExitStatusCode | status for a non-zero exit, kTermSignalCode | signal when
// a signal ended it, or the waitpid error. Some C libraries (glibc under
// qemu-user) cannot report a failed exec from posix_spawn and show it as a
// child that exits with 127; that too ends in -1, with the code 0x1007F.
//
// Test modes. In a build for tests (one with VELK_ROOT set; never in the
// device's build, which reads no such file) a test picks how DORVUExec
// answers, as the platform's contract allows, by writing one word (a
// trailing newline is allowed) to VELK_ROOT "/var/lib/velk/exec-mode". The
// file is read at every call, so it holds for every process of the sandbox,
// the velk-indexfolder command too:
//   no file, or "waits"  as above: waits; 0, or -1 with a code;
//   "returns-pid"        waits as above, but gives the program's process id
//                        (positive) in place of 0;
//   "returns-at-once"    starts the program through a middle process that
//                        exits as soon as it has started it (a double fork:
//                        the program is no child of the caller, so no zombie
//                        is left), and returns 0 without waiting for the
//                        program to end, or -1 with the posix_spawn error
//                        when it could not be started. A program that fails
//                        later is not seen.
// Any other content gives -1 with EINVAL and starts nothing.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/last_error.h"
#include "platform/host/platform_export.h"
#include "platform/velk_platform.h"
#include "velk_build_config.h"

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

enum class ExecMode { Waits, ReturnsPid, ReturnsAtOnce, Unknown };

#ifdef VELK_HOST_EXEC_TEST_MODES
constexpr const char kExecModeFile[] = VELK_ROOT "/var/lib/velk/exec-mode";

ExecMode execModeOfTest()
{
    const int fd = open(kExecModeFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? ExecMode::Waits : ExecMode::Unknown;
    }
    char word[32];
    ssize_t length;
    do {
        length = read(fd, word, sizeof word - 1);
    } while (length < 0 && errno == EINTR);
    close(fd);
    if (length < 0) {
        return ExecMode::Unknown;
    }
    if (length > 0 && word[length - 1] == '\n') {
        --length;
    }
    word[length] = '\0';
    const struct {
        const char* word;
        ExecMode mode;
    } modes[] = {{"waits", ExecMode::Waits},
                 {"returns-pid", ExecMode::ReturnsPid},
                 {"returns-at-once", ExecMode::ReturnsAtOnce}};
    for (const auto& mode : modes) {
        if (strcmp(word, mode.word) == 0) {
            return mode.mode;
        }
    }
    return ExecMode::Unknown;
}
#endif

ExecMode execMode()
{
#ifdef VELK_HOST_EXEC_TEST_MODES
    return execModeOfTest();
#else
    return ExecMode::Waits;
#endif
}

// The middle process starts the program and ends at once, telling through
// its exit status whether the start worked (0) or which error stopped it.
int startDetached(const char* path, char* const argv[], const CleanSpawnAttributes& attributes)
{
    const pid_t middle = fork();
    if (middle < 0) {
        return failWith(errno);
    }
    if (middle == 0) {
        pid_t program = -1;
        const int error = posix_spawn(&program, path, nullptr, attributes.get(), argv, environ);
        _exit(error == 0 ? 0 : (error < 256 ? error : 255));
    }
    int status = 0;
    if (const int error = waitForExit(middle, status)) {
        return failWith(error);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return 0;
    }
    return failWith(WIFEXITED(status) ? WEXITSTATUS(status) : ECHILD);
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
    const ExecMode mode = execMode();
    if (mode == ExecMode::Unknown) {
        return failWith(EINVAL);
    }
    const CleanSpawnAttributes attributes;
    if (mode == ExecMode::ReturnsAtOnce) {
        return startDetached(path, argv, attributes);
    }
    pid_t child = -1;
    if (const int error = posix_spawn(&child, path, nullptr, attributes.get(), argv, environ)) {
        return failWith(error);
    }
    int status = 0;
    if (const int error = waitForExit(child, status)) {
        return failWith(error);
    }
    const int result = resultOfExit(status);
    return result == 0 && mode == ExecMode::ReturnsPid ? static_cast<int>(child) : result;
}

}  // namespace

}  // namespace velkhost

extern "C" VELK_PLATFORM_EXPORT int DORVUExec(const char* path, const char* arg1, const char* arg2,
                                              const char* arg3, const char* arg4)
{
    const char* const arguments[4] = {arg1, arg2, arg3, arg4};
    return velkhost::runProgram(path, arguments);
}
