// SPDX-License-Identifier: MIT
#include "posix/directory_sync.h"

#include <cerrno>
#include <unistd.h>

#include "posix/system_calls.h"

namespace VELKIndexUtils::posix {

DirectorySync syncDirectory(const char* directory)
{
    DirectorySync result;
    const int fd = sys.open(directory, kDirectorySyncOpenFlags, 0);
    if (fd < 0) {
        result.openError = errno;
        return result;
    }
    if (sys.fsync(fd) != 0) {
        result.syncError = errno;
    }
    sys.close(fd);
    return result;
}

}  // namespace VELKIndexUtils::posix
