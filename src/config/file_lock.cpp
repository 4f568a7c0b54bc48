// SPDX-License-Identifier: MIT
#include "config/file_lock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/system_log.h"
#include "posix/held_locks.h"
#include "posix/monotonic_clock.h"
#include "posix/regular_file.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils {

namespace {

// The pauses between two tries of a held lock: 5 ms, doubled up to 100 ms.
// A waiter that meets a short store gets its turn within a few ms; one that
// waits long tries ten times a second, and never more than 20 times in any
// second (5 + 10 + 20 + 40 + 80 ms, then 100 ms each: 14 tries in the first
// second, 10 in each after).
constexpr long kFirstPauseNanoseconds = 5000000;
constexpr long kLongestPauseNanoseconds = 100000000;
// Opens of a lock file whose creation races with another process that
// removes it; no caller of the library removes a lock file.
constexpr int kOpenRounds = 8;
// How often a try without waiting follows a lock file that was replaced
// between its open and its lock.
constexpr int kTryOnceOpens = 3;
// The holders of one lock file looked at before it is replaced; a shared
// flock held by more processes than this is left alone.
constexpr size_t kHoldersLookedAt = 8;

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
    if (path != nullptr && posix::sys.lstat(path, &info) == 0) {
        signature = {
            info.st_dev, info.st_ino, info.st_size,
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
    }
    return signature;
}

// The pauses of one wait, and its end: kLockWaitSeconds after its start, or
// after the last change of the progress file.
class Pacer {
public:
    Pacer(bool waits, const char* progressPath)
        : waits_(waits),
          progressPath_(progressPath),
          progress_(signatureOf(progressPath)),
          deadline_(posix::secondsNow() + kLockWaitSeconds)
    {
    }

    // Sleeps before the next try: true, or false when the wait is over (a
    // try without waiting, or the deadline reached). The last pause ends at
    // the deadline, so that the last try comes when the wait ends.
    bool pause()
    {
        if (!waits_) {
            return false;
        }
        if (progressPath_ != nullptr) {
            const FileSignature now = signatureOf(progressPath_);
            if (!(now == progress_)) {
                progress_ = now;
                deadline_ = posix::secondsNow() + kLockWaitSeconds;
            }
        }
        const double left = deadline_ - posix::secondsNow();
        if (left <= 0) {
            return false;
        }
        long nanoseconds = pause_;
        if (left * 1e9 < static_cast<double>(nanoseconds)) {
            nanoseconds = static_cast<long>(left * 1e9) + 1;
        }
        timespec delay{0, nanoseconds};
        while (posix::sys.nanosleep(&delay, &delay) != 0 && errno == EINTR) {
        }
        pause_ = pause_ * 2 > kLongestPauseNanoseconds ? kLongestPauseNanoseconds : pause_ * 2;
        return true;
    }

private:
    bool waits_;
    const char* progressPath_;
    FileSignature progress_;
    double deadline_;
    long pause_ = kFirstPauseNanoseconds;
};

// Opens the lock file, creating it when missing. A path that is not a
// regular file (a FIFO, a device, a directory, a link) is refused instead of
// being waited on. A file this open creates gets kNewLockFileMode exactly
// (the umask could take the group's bits); a file there before loses its
// bits for others, which its owner or root can take. 0 and `fd`, or the
// errno.
int openLockFile(const char* path, int& fd)
{
    int error = EAGAIN;
    for (int round = 0; round < kOpenRounds; ++round) {
        struct stat info;
        error = posix::openRegularFile(path, kLockOpenFlags | O_EXCL, kNewLockFileMode, fd, &info);
        if (error == 0) {
            (void)posix::sys.fchmod(fd, kNewLockFileMode);
            return 0;
        }
        if (error != EEXIST) {
            return error;  // ENOENT here: the directory is missing
        }
        error = posix::openRegularFile(path, kLockOpenFlags & ~O_CREAT, 0, fd, &info);
        if (error == 0) {
            if ((info.st_mode & S_IRWXO) != 0) {
                // Left with its bits when this process may not change them:
                // then no holder is taken for one that may not open it.
                (void)posix::sys.fchmod(fd, info.st_mode & 07777 & ~S_IRWXO);
            }
            return 0;
        }
        if (error != ENOENT) {
            return error;
        }
    }
    return error;
}

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether `path` still names the file open at `fd`: 0 yes, ESTALE when it
// names another file or none, else the errno of the look.
int namesOpenFile(int fd, const char* path)
{
    struct stat open;
    struct stat named;
    if (posix::sys.fstat(fd, &open) != 0) {
        return errno;
    }
    if (posix::sys.lstat(path, &named) != 0) {
        return errno == ENOENT ? ESTALE : errno;
    }
    return sameFile(open, named) ? 0 : ESTALE;
}

// True when every holder of an flock on `file` (at most kHoldersLookedAt)
// is a live process that holds a descriptor of it but may not open it with
// its mode now: a process that opened it while it had bits for others. One
// that cannot be told counts as one that may open it. `holder` is the first.
bool heldOnlyByOnesWhoMayNotOpen(const struct stat& file, pid_t& holder)
{
    pid_t holders[kHoldersLookedAt];
    const posix::FlockHolding holding =
        posix::flockHolding(file.st_dev, file.st_ino, holders, kHoldersLookedAt);
    if (holding.state != posix::FlockState::Held || holding.holders > kHoldersLookedAt) {
        return false;
    }
    for (size_t i = 0; i < holding.holders; ++i) {
        if (posix::processAccessTo(holders[i], file) != posix::ProcessAccess::MayNotOpen ||
            posix::processHasOpen(holders[i], file.st_dev, file.st_ino) != 1) {
            return false;
        }
    }
    holder = holding.holder;
    return true;
}

// Waits while a process that may open the old file holds it: it took the
// lock before the new file was in place and may still be working under it.
// True once none does; false when the wait ends first.
bool waitForOthersOnTheOldFile(int oldFd, Pacer& pacer)
{
    for (;;) {
        struct stat old;
        if (posix::sys.fstat(oldFd, &old) != 0) {
            return false;
        }
        const posix::FlockHolding holding = posix::flockHolding(old.st_dev, old.st_ino);
        pid_t holder = 0;
        if (holding.state == posix::FlockState::Free || heldOnlyByOnesWhoMayNotOpen(old, holder)) {
            return true;
        }
        if (!pacer.pause()) {
            return false;
        }
    }
}

// The lock file open at `oldFd`, named `path`, is locked by a process that
// may not open it. It is replaced by a new lock file, which is then held:
//  1. The new file is made at `path` + ".new" and locked there, without
//     waiting. Its lock is what orders the processes that replace the same
//     lock file: only the one that holds the lock on the file that name
//     names goes on; another gives up this time and tries the old file
//     again. A file left there by one that died is taken over.
//  2. Under that lock: `path` must still name the old file, and the old
//     file must still be locked only by processes that may not open it.
//  3. The new file gets the old one's mode without bits for others, and its
//     owner and group when this process is root, and is renamed over
//     `path`. It is locked already, so no other process can take it first.
//  4. A process that took the old file's lock between the look in 2 and the
//     rename has not seen the rename and may be working under that lock:
//     the new lock counts only once no process that may open the old file
//     holds it. One that takes it later sees (as every lock is checked) that
//     `path` names another file, lets go and waits for the new one.
// True with `newFd` set when the new file is in place and held; false when
// no lock is held: the old file kept, or the new one in place (and free)
// but the wait in 4 ran out.
bool replaceLockFile(const char* path, int oldFd, pid_t holder, Pacer& pacer, int& newFd)
{
    char newPath[PATH_MAX];
    if (snprintf(newPath, sizeof newPath, "%s.new", path) >= static_cast<int>(sizeof newPath)) {
        return false;
    }
    int fd = -1;
    if (posix::openRegularFile(newPath, kLockOpenFlags, 0600, fd) != 0) {
        return false;
    }
    if (posix::sys.flock(fd, LOCK_EX | LOCK_NB) != 0 || namesOpenFile(fd, newPath) != 0) {
        posix::sys.close(fd);  // another process is replacing it now
        return false;
    }
    struct stat old;
    struct stat named;
    pid_t stillHolder = 0;
    bool replaced = posix::sys.fstat(oldFd, &old) == 0 && posix::sys.lstat(path, &named) == 0 &&
                    sameFile(old, named) && heldOnlyByOnesWhoMayNotOpen(old, stillHolder) &&
                    stillHolder == holder &&
                    posix::sys.fchmod(fd, old.st_mode & 07777 & ~S_IRWXO) == 0;
    struct stat made;
    if (replaced && geteuid() == 0) {
        replaced = posix::sys.fstat(fd, &made) == 0 &&
                   ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
                    posix::sys.fchown(fd, old.st_uid, old.st_gid) == 0);
    }
    if (!replaced || posix::sys.rename(newPath, path) != 0) {
        posix::sys.unlink(newPath);  // this process holds the lock on the file it names
        posix::sys.close(fd);
        return false;
    }
    VELK_LOG(kLockFileReplaced, path, static_cast<int>(holder));
    if (!waitForOthersOnTheOldFile(oldFd, pacer)) {
        posix::sys.close(fd);
        return false;
    }
    newFd = fd;
    return true;
}

}  // namespace

FileLock::FileLock(const char* path, const char* progressPath)
    : FileLock(path, progressPath, Waiting::Bounded)
{
}

FileLock FileLock::tryOnce(const char* path)
{
    return FileLock(path, nullptr, Waiting::None);
}

FileLock::FileLock(const char* path, const char* progressPath, Waiting waiting)
    : path_(path), waitedSeconds_(waiting == Waiting::Bounded ? kLockWaitSeconds : 0)
{
    Pacer pacer(waiting == Waiting::Bounded, progressPath);
    int fd = -1;
    for (int opens = 0;;) {
        if (fd < 0) {
            if (const int error = openLockFile(path, fd)) {
                error_ = error;
                return;
            }
            ++opens;
        }
        if (posix::sys.flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const int error = namesOpenFile(fd, path);
            if (error == 0) {
                fd_ = fd;
                return;
            }
            // A file that is not the lock file any more: its lock orders
            // nothing. The one at `path` now is tried next.
            posix::sys.close(fd);
            fd = -1;
            if (error != ESTALE) {
                error_ = error;
                return;
            }
            if (waiting == Waiting::None && opens < kTryOnceOpens) {
                continue;
            }
        } else if (errno == EWOULDBLOCK) {
            struct stat file;
            pid_t holder = 0;
            int newFd = -1;
            if (posix::sys.fstat(fd, &file) == 0 && heldOnlyByOnesWhoMayNotOpen(file, holder) &&
                replaceLockFile(path, fd, holder, pacer, newFd)) {
                posix::sys.close(fd);
                fd_ = newFd;
                return;
            }
        } else if (errno != EINTR) {
            error_ = errno;
            posix::sys.close(fd);
            return;
        }
        if (!pacer.pause()) {
            if (fd >= 0) {
                posix::sys.close(fd);
            }
            return;  // held elsewhere: error_ stays 0
        }
    }
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(other.path_), fd_(other.fd_), error_(other.error_), waitedSeconds_(other.waitedSeconds_)
{
    other.path_ = nullptr;
    other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        path_ = other.path_;
        fd_ = other.fd_;
        error_ = other.error_;
        waitedSeconds_ = other.waitedSeconds_;
        other.path_ = nullptr;
        other.fd_ = -1;
    }
    return *this;
}

int FileLock::openable(const char* path)
{
    int fd = -1;
    const int error = openLockFile(path, fd);
    if (error != 0) {
        if (error != ENOENT) {
            VELK_LOG(kConfOpenFailed, path, kLockOpenFlags, strerror(error));
        }
        return error;
    }
    posix::sys.close(fd);
    return 0;
}

void FileLock::release()
{
    if (fd_ >= 0) {
        posix::sys.close(fd_);  // closing the only descriptor releases the flock
        fd_ = -1;
    }
}

void FileLock::logFailure() const
{
    if (path_ == nullptr || fd_ >= 0) {
        return;
    }
    if (error_ == 0) {
        VELK_LOG(kLockWaitExpired, path_, waitedSeconds_);
    } else {
        VELK_LOG(kConfOpenFailed, path_, kLockOpenFlags, strerror(error_));
    }
}

}  // namespace VELKIndexUtils
