// SPDX-License-Identifier: MIT
// Who holds an flock on a file, as the kernel tells it in /proc/locks, and
// whether that process may open the file at all. Only looks: no lock is
// taken, no file is opened but the kernel's tables.
#ifndef VELK_POSIX_HELD_LOCKS_H
#define VELK_POSIX_HELD_LOCKS_H

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

namespace VELKIndexUtils::posix {

// The kernel's table of the locks held on files, and the blocked waiters.
inline constexpr const char kLockTablePath[] = "/proc/locks";

enum class FlockState {
    Held,        // some process holds an flock on the file
    Free,        // none does (also: there is no such file)
    CannotTell,  // the file or the table could not be looked at
};

struct FlockHolding {
    FlockState state = FlockState::CannotTell;
    // Held: the pid that /proc/locks gives for the first holder: the process
    // that took the lock (0 when the kernel cannot name it in this process's
    // pid namespace).
    pid_t holder = 0;
    // Held: how many hold it (an exclusive flock has one holder, a shared
    // one may have several). Blocked waiters never count.
    size_t holders = 0;  // processes that hold it (each counted once)
    // CannotTell: the errno, and whether it was /proc/locks (true) or the
    // file's lstat (false) that failed.
    int error = 0;
    bool tableUnreadable = false;
};

// Who holds an flock on the file at `path` (lstat: a link is not followed,
// and no link is ever locked). A path that names nothing is Free. Only
// flocks count: POSIX and open-file-description locks do not conflict with
// them.
FlockHolding flockHolding(const char* path);

// The same for the file with this identity (the st_dev and st_ino of its
// stat). When `holders` is given, up to `capacity` holders' pids are written
// to it, in the table's order.
FlockHolding flockHolding(dev_t device, ino_t inode, pid_t* holders = nullptr, size_t capacity = 0);

enum class ProcessAccess {
    MayOpen,     // its ids, its groups or its capabilities let it open the file
    MayNotOpen,  // none of them does, with the file's mode, owner and group now
    CannotTell,  // the process is gone, or its status cannot be read
};

// Whether process `pid` could open the file whose status is `file` now: it
// may when one of its user ids (real, effective, saved, file system) is 0
// or the file's owner, when it holds a capability that overrides file
// permissions or ownership, when the file has bits for its group and one of
// the process's group ids is that group, or when the file has bits for
// others.
ProcessAccess processAccessTo(pid_t pid, const struct stat& file);

// Whether process `pid` holds a descriptor open on the file (device, inode):
// 1 yes, 0 no, or -errno when its descriptors cannot be looked at (another
// user's process, seen without the privilege to; a process gone).
int processHasOpen(pid_t pid, dev_t device, ino_t inode);

}  // namespace VELKIndexUtils::posix

#endif  // VELK_POSIX_HELD_LOCKS_H
