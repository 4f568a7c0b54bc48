/*
 * Holds an exclusive flock for the object's lifetime; construction ends with either a locked
 * descriptor or a saved errno.
 */
#include "config/conf_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "config/fixed_paths.h"
#include "log/system_log.h"

namespace VELKIndexUtils {

ConfLock::ConfLock()
{
    int fd = open(paths::kConfLockFile, kLockOpenFlags, 0644);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    // A signal can interrupt the wait with EINTR; only that is retried.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // Saved before close, which may overwrite errno.
            error_ = errno;
            close(fd);
            return;
        }
    }
    // Set only once locked, so held() means locked, not merely open.
    fd_ = fd;
}

ConfLock::~ConfLock()
{
    if (fd_ >= 0) {
        close(fd_);  // closing the only descriptor releases the flock
    }
}

void ConfLock::logFailure() const
{
    VELK_LOG(kConfOpenFailed, paths::kConfFile, kLockOpenFlags, strerror(error_));
}

}  // namespace VELKIndexUtils
