// SPDX-License-Identifier: MIT
// Another process that holds a lock of the configuration folder (an flock on
// the lock file, as the library takes it) until it is destroyed: for the
// proofs of the bounded wait, of the look at who holds a lock, and of lock
// files that a user who may not open them held open from before.
#ifndef VELK_TEST_LOCK_HOLDER_H
#define VELK_TEST_LOCK_HOLDER_H

#include <string>
#include <sys/file.h>
#include <sys/types.h>

namespace testsupport {

// A user the holder runs as instead of the test's: its user and group ids,
// and no supplementary group.
struct HolderUser {
    uid_t uid;
    gid_t gid;
};

// The usual "nobody" and "nogroup", who own nothing in the sandbox.
inline constexpr HolderUser kNobody{65534, 65534};

class LockHolder {
public:
    // Returns once the child holds the lock (`operation`: LOCK_EX or LOCK_SH)
    // on `path`, opened for writing and created 0644 if missing; throws
    // std::runtime_error when it cannot.
    explicit LockHolder(const std::string& path, int operation = LOCK_EX);
    // The same as `user`: the child gives up the test's ids first, then
    // opens `path` for reading only (it creates nothing) and locks it.
    LockHolder(const std::string& path, HolderUser user, int operation = LOCK_EX);
    // Kills and reaps the child: the kernel drops its lock.
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    pid_t pid() const { return pid_; }

private:
    void start(const std::string& path, const HolderUser* user, int operation);

    pid_t pid_ = -1;
};

}  // namespace testsupport

#endif  // VELK_TEST_LOCK_HOLDER_H
