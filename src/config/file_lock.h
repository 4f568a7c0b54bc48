// SPDX-License-Identifier: MIT
// The locks that order changes of the configuration file: an exclusive flock
// on a lock file beside it, which the kernel drops if the holder dies.
//
// Two of them: every store of the list (a save, the store step of an apply)
// holds the configuration lock for as long as the store lasts, and every
// apply holds the apply lock from its start to its end. A save therefore
// never waits for an apply's indexer runs, and an indexer run that itself
// saves the list never deadlocks its apply. Applies in different processes
// run one after the other, each against the list the previous one stored.
#ifndef VELK_FILE_LOCK_H
#define VELK_FILE_LOCK_H

#include <cerrno>
#include <fcntl.h>

#include "velk_build_config.h"

namespace VELKIndexUtils {

// Flags of the open of a lock file; a failed open logs them. O_NONBLOCK: a
// FIFO planted at the lock's path must not block the open.
inline constexpr int kLockOpenFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// How long a lock is waited for before the wait is given up: long enough for
// the store of another process, or for an apply of a few dozen folders to
// finish; short enough that a caller whose apply meets a hung indexer run
// hears of it within a minute, with nothing changed, and can try again.
inline constexpr int kLockWaitSeconds = VELK_LOCK_WAIT_SECONDS;

class FileLock {
public:
    // Waits until the lock on `path` is held, at most kLockWaitSeconds.
    // With `progressPath`, the wait starts again whenever the file there
    // changes (a new record, a rewrite): the holder is making progress, so
    // only a holder stuck longer than the wait in one step makes it run out.
    // held() tells whether the lock is held.
    explicit FileLock(const char* path, const char* progressPath = nullptr);
    // Tries the lock once, without waiting.
    static FileLock tryOnce(const char* path);
    // Whether the lock file can be opened now (creating it), without taking
    // the lock: 0, or the errno of the failed open, logged.
    static int openable(const char* path);
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept
        : path_(other.path_),
          fd_(other.fd_),
          error_(other.error_),
          heldElsewhere_(other.heldElsewhere_)
    {
        other.fd_ = -1;
    }

    bool held() const { return fd_ >= 0; }
    // A try that found the lock held by another process.
    bool heldElsewhere() const { return heldElsewhere_; }
    // True when the lock could not be had because its directory does not
    // exist (so no file beside it can exist either).
    bool directoryMissing() const { return fd_ < 0 && error_ == ENOENT; }
    // Why the lock is not held: the errno of the failed open, 0 when the
    // wait ran out.
    int failure() const { return error_; }
    void release();
    // Logs why the lock is not held, naming the lock file: a failed open
    // (also of a path that is not a regular file) with its flags, or a wait
    // that ran out.
    void logFailure() const;

private:
    const char* path_;
    int fd_ = -1;
    int error_ = 0;  // errno of the failed open; 0 when the wait ran out
    bool heldElsewhere_ = false;

    struct NoWait {};
    FileLock(const char* path, NoWait);
};

}  // namespace VELKIndexUtils

#endif  // VELK_FILE_LOCK_H
