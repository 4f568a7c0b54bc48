// SPDX-License-Identifier: MIT
#include "config/file_lock.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/system_log.h"
#include "posix/monotonic_clock.h"
#include "posix/regular_file.h"

namespace VELKIndexUtils {

namespace {

// 1 ms, doubled up to 10 ms: a waiter that looks often gets its turn when a
// holder lets go, also against a process that applies again at once.
constexpr long kFirstPauseNanoseconds = 1000000;
constexpr long kLongestPauseNanoseconds = 10000000;

// Opens the lock file; a path that is not a regular file (a FIFO, a device,
// a directory) is refused instead of being waited on.
int openLockFile(const char* path, int& error)
{
    int fd = -1;
    error = posix::openRegularFile(path, kLockOpenFlags, 0644, fd);
    return fd;
}

// What shows a holder's progress: the identity, size and change time of the
// file it records its steps in. A missing file is a state like any other.
struct FileSignature {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long changedNanoseconds = 0;

    bool operator==(const FileSignature& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               changedNanoseconds == other.changedNanoseconds;
    }
};

FileSignature signatureOf(const char* path)
{
    FileSignature signature;
    struct stat info;
    if (path != nullptr && lstat(path, &info) == 0) {
        signature = {
            info.st_dev, info.st_ino, info.st_size,
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
    }
    return signature;
}

// Tries the lock again and again, with short pauses, until it is taken or
// the wait runs out. A blocking flock could not be given up.
bool lockWithinWait(int fd, const char* progressPath)
{
    double deadline = posix::secondsNow() + kLockWaitSeconds;
    FileSignature progress = signatureOf(progressPath);
    long pause = kFirstPauseNanoseconds;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (progressPath != nullptr) {
            const FileSignature now = signatureOf(progressPath);
            if (!(now == progress)) {
                progress = now;
                deadline = posix::secondsNow() + kLockWaitSeconds;
            }
        }
        if (posix::secondsNow() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        const timespec delay{0, pause};
        nanosleep(&delay, nullptr);
        pause = pause * 2 > kLongestPauseNanoseconds ? kLongestPauseNanoseconds : pause * 2;
    }
}

}  // namespace

FileLock::FileLock(const char* path, const char* progressPath) : path_(path)
{
    const int fd = openLockFile(path, error_);
    if (fd < 0) {
        return;
    }
    if (!lockWithinWait(fd, progressPath)) {
        error_ = errno == EWOULDBLOCK ? 0 : errno;
        close(fd);
        return;
    }
    fd_ = fd;
}

FileLock::FileLock(const char* path, NoWait) : path_(path)
{
    const int fd = openLockFile(path, error_);
    if (fd < 0) {
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        heldElsewhere_ = errno == EWOULDBLOCK;
        error_ = heldElsewhere_ ? 0 : errno;
        close(fd);
        return;
    }
    fd_ = fd;
}

int FileLock::openable(const char* path)
{
    int error = 0;
    const int fd = openLockFile(path, error);
    if (fd < 0) {
        if (error != ENOENT) {
            VELK_LOG(kConfOpenFailed, path, kLockOpenFlags, strerror(error));
        }
        return error;
    }
    close(fd);
    return 0;
}

FileLock FileLock::tryOnce(const char* path)
{
    return FileLock(path, NoWait{});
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
