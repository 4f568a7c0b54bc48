#include "config/file_lock.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/system_log.h"

namespace VELKIndexUtils {

namespace {

// 1 ms, doubled up to 10 ms: a waiter that looks often gets its turn when a
// holder lets go, also against a process that applies again at once.
constexpr long kFirstPauseNanoseconds = 1000000;
constexpr long kLongestPauseNanoseconds = 10000000;

double secondsNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Opens the lock file; a path that is not a regular file (a FIFO, a device,
// a directory) is refused with EINVAL instead of being waited on.
int openLockFile(const char* path, int& error)
{
    const int fd = open(path, kLockOpenFlags, 0644);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

// Tries the lock again and again, with short pauses, until it is taken or
// the wait runs out. A blocking flock could not be given up.
bool lockWithinWait(int fd)
{
    const double deadline = secondsNow() + kLockWaitSeconds;
    long pause = kFirstPauseNanoseconds;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || secondsNow() >= deadline) {
            return false;
        }
        const timespec delay{0, pause};
        nanosleep(&delay, nullptr);
        pause = pause * 2 > kLongestPauseNanoseconds ? kLongestPauseNanoseconds : pause * 2;
    }
}

}  // namespace

FileLock::FileLock(const char* path) : path_(path)
{
    const int fd = openLockFile(path, error_);
    if (fd < 0) {
        return;
    }
    if (!lockWithinWait(fd)) {
        error_ = errno == EWOULDBLOCK ? 0 : errno;
        close(fd);
        return;
    }
    fd_ = fd;
}

void FileLock::release()
{
    if (fd_ >= 0) {
        close(fd_);  // closing the only descriptor releases the flock
        fd_ = -1;
    }
}

void FileLock::logFailure() const
{
    if (error_ == 0) {
        VELK_LOG(kLockWaitExpired, path_, kLockWaitSeconds);
    } else {
        VELK_LOG(kConfOpenFailed, path_, kLockOpenFlags, strerror(error_));
    }
}

}  // namespace VELKIndexUtils
