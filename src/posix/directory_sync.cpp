// SPDX-License-Identifier: MIT
#include "posix/directory_sync.h"

#include <cerrno>
#include <unistd.h>

namespace VELKIndexUtils::posix {

DirectorySync syncDirectory(const char* directory)
{
    DirectorySync result;
    const int fd = open(directory, kDirectorySyncOpenFlags);
    if (fd < 0) {
        result.openError = errno;
        return result;
    }
    // The errno of a failed fsync is kept before close can change it; the descriptor is closed
    // either way, and close's own result is not reported.
    if (fsync(fd) != 0) {
        result.syncError = errno;
    }
    close(fd);
    return result;
}

}  // namespace VELKIndexUtils::posix
