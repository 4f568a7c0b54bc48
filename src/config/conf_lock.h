// The lock that orders every change of the configuration file: an exclusive
// flock on a lock file beside it. The kernel drops it if the holder dies.
#ifndef VELK_CONF_LOCK_H
#define VELK_CONF_LOCK_H

#include <fcntl.h>

namespace VELKIndexUtils {

// Flags of the open of the lock file; a failed open logs them.
inline constexpr int kLockOpenFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;

class ConfLock {
public:
    // Blocks until the lock is held, or fails when the lock file cannot be
    // opened; held() tells which.
    ConfLock();
    ~ConfLock();
    ConfLock(const ConfLock&) = delete;
    ConfLock& operator=(const ConfLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // errno of the failed open or flock, when !held().
    int error() const { return error_; }
    // Logs the failure as a failed open of the configuration file.
    void logFailure() const;

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace VELKIndexUtils

#endif  // VELK_CONF_LOCK_H
