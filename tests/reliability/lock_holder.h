// SPDX-License-Identifier: MIT
// Another process that holds a lock of the configuration folder (an
// exclusive flock on the lock file, as the library takes it) until it is
// destroyed: for the proofs of the bounded wait.
#ifndef VELK_RELIABILITY_LOCK_HOLDER_H
#define VELK_RELIABILITY_LOCK_HOLDER_H

#include <string>
#include <sys/types.h>

namespace applyproof {

class LockHolder {
public:
    // Returns once the child holds the lock on `path` (created if missing);
    // throws std::runtime_error when it cannot.
    explicit LockHolder(const std::string& path);
    // Kills and reaps the child: the kernel drops its lock.
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t pid_ = -1;
};

}  // namespace applyproof

#endif  // VELK_RELIABILITY_LOCK_HOLDER_H
