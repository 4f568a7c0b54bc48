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
//
// Only the users who may change the configuration can hold a lock: a lock
// file is created 0640 whatever the umask, and one found with bits for
// others loses them. Since a changed mode does not take away a descriptor
// opened before, a lock file that a process which may not open it holds
// locked is replaced by a new one (see file_lock.cpp), and every lock
// checks, once taken, that its path still names the file it locked.
#ifndef VELK_FILE_LOCK_H
#define VELK_FILE_LOCK_H

#include <cerrno>
#include <fcntl.h>

#include "velk_build_config.h"

namespace VELKIndexUtils {

// Flags of the open of a lock file; a failed open logs them. O_NONBLOCK: a
// FIFO planted at the lock's path must not block the open.
inline constexpr int kLockOpenFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// The mode of a new lock file: nothing for others, so that no process of
// another user can open it and hold it.
inline constexpr int kNewLockFileMode = 0640;

// How long a lock is waited for before the wait is given up: long enough for
// the store of another process, or for an apply of a few dozen folders to
// finish; short enough that a caller whose apply meets a hung indexer run
// hears of it within a minute, with nothing changed, and can try again.
inline constexpr int kLockWaitSeconds = VELK_LOCK_WAIT_SECONDS;

class FileLock {
public:
    // Waits until the lock on `path` is held, at most kLockWaitSeconds,
    // trying it at most 20 times a second. With `progressPath`, the wait
    // starts again whenever the file there changes (a new record, a
    // rewrite): the holder is making progress, so only a holder stuck longer
    // than the wait in one step makes it run out. held() tells whether the
    // lock is held. `path` must outlive the object.
    explicit FileLock(const char* path, const char* progressPath = nullptr);
    // Tries the lock on `path` once, without waiting (a lock file replaced
    // meanwhile is followed to its new file). Not held because another
    // process holds it: heldElsewhere(), and failure() is 0.
    static FileLock tryOnce(const char* path);
    // Whether the lock file can be opened now (creating it), without taking
    // the lock: 0, or the errno of the failed open, logged.
    static int openable(const char* path);

    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // True when the lock is not held because another process holds it: the
    // try found it held, or the wait ran out.
    bool heldElsewhere() const { return fd_ < 0 && error_ == 0 && path_ != nullptr; }
    // True when the lock could not be had because its directory does not
    // exist (so no file beside it can exist either).
    bool directoryMissing() const { return fd_ < 0 && error_ == ENOENT; }
    // Why the lock is not held: the errno of the failed open (or of the look
    // at the path once locked), 0 when another process holds it.
    int failure() const { return error_; }
    void release();
    // Logs why the lock is not held, naming the lock file: a failed open
    // (also of a path that is not a regular file) with its flags, or a lock
    // still held by another process after the wait (224, with the seconds
    // waited: 0 after tryOnce).
    void logFailure() const;

private:
    enum class Waiting { Bounded, None };
    FileLock(const char* path, const char* progressPath, Waiting waiting);

    const char* path_ = nullptr;
    int fd_ = -1;
    int error_ = 0;  // errno of the failed open; 0 when another process holds the lock
    int waitedSeconds_ = 0;
};

}  // namespace VELKIndexUtils

#endif  // VELK_FILE_LOCK_H
