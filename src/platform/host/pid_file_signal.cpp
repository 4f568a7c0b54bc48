// DORVUProcSignalByPidFile: sends a signal to the process named by a pid file.
//
// The pid file must be a regular file holding only a decimal pid from 2 to
// INT_MAX without leading zeros, optionally followed by one "\n"; at most a
// few bytes of it are read. Anything else (0, 1, a sign, spaces, other
// characters, a number too large, an empty file) signals nobody: kill of 0 or
// -1 would reach a whole process group or every process, and pid 1 is init.
// The calling process never signals itself this way.
//
// Result 0 when the signal was sent, else -1 with a code: the open error
// (ENOENT for a missing file), EINVAL (not a regular file, or not a valid
// pid), EPERM (the caller's own pid), or the kill error (ESRCH when the
// process is gone).
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/last_error.h"
#include "platform/host/platform_export.h"
#include "platform/velk_platform.h"

namespace velkhost {

namespace {

// "2147483647\n" is the longest valid content.
constexpr size_t kMaxPidDigits = 10;
constexpr size_t kMaxPidFileBytes = kMaxPidDigits + 1;

bool parsePid(const char* text, size_t length, pid_t& pid)
{
    if (length > 0 && text[length - 1] == '\n') {
        --length;
    }
    if (length == 0 || length > kMaxPidDigits || text[0] == '0') {
        return false;
    }
    long long value = 0;
    for (size_t index = 0; index < length; ++index) {
        if (text[index] < '0' || text[index] > '9') {
            return false;
        }
        value = value * 10 + (text[index] - '0');
    }
    if (value < 2 || value > INT_MAX) {
        return false;
    }
    pid = static_cast<pid_t>(value);
    return true;
}

// Reads up to size bytes; a file larger than that fills the buffer whole.
int readBounded(int fd, char* buffer, size_t size, size_t& length)
{
    length = 0;
    while (length < size) {
        const ssize_t count = read(fd, buffer + length, size - length);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        length += static_cast<size_t>(count);
    }
    return 0;
}

// A FIFO in place of the pid file must not block the caller: open without
// waiting, then accept only a regular file.
int readPidFile(const char* path, pid_t& pid)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    struct stat info;
    int error = fstat(fd, &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EINVAL);
    char content[kMaxPidFileBytes + 1];
    size_t length = 0;
    if (error == 0) {
        error = readBounded(fd, content, sizeof content, length);
    }
    close(fd);
    if (error == 0 && (length > kMaxPidFileBytes || !parsePid(content, length, pid))) {
        error = EINVAL;
    }
    return error;
}

int signalByPidFile(const char* path, int signal)
{
    if (path == nullptr) {
        return failWith(EINVAL);
    }
    pid_t pid = 0;
    if (const int error = readPidFile(path, pid)) {
        return failWith(error);
    }
    if (pid == getpid()) {
        return failWith(EPERM);
    }
    if (kill(pid, signal) != 0) {
        return failWith(errno);
    }
    return 0;
}

}  // namespace

}  // namespace velkhost

extern "C" VELK_PLATFORM_EXPORT int DORVUProcSignalByPidFile(const char* pidFile, int signal)
{
    return velkhost::signalByPidFile(pidFile, signal);
}
