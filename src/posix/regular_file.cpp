// SPDX-License-Identifier: MIT
#include "posix/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "posix/system_calls.h"

namespace VELKIndexUtils::posix {

int openRegularFile(const char* path, int flags, mode_t mode, int& fd, struct stat* info)
{
    const int opened = sys.open(path, flags, mode);
    if (opened < 0) {
        return errno;
    }
    struct stat status;
    int error = 0;
    // The type is taken from the open descriptor, not the path, so the file checked is the file
    // opened even if the path is renamed meanwhile.
    if (sys.fstat(opened, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    }
    if (error != 0) {
        // The close may change errno, so the failure was saved in error first.
        sys.close(opened);
        return error;
    }
    if (info != nullptr) {
        *info = status;
    }
    fd = opened;
    return 0;
}

}  // namespace VELKIndexUtils::posix
