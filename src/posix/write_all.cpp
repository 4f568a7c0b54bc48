// SPDX-License-Identifier: MIT
#include "posix/write_all.h"

#include <cerrno>
#include <unistd.h>

#include "posix/system_calls.h"

namespace VELKIndexUtils::posix {

int writeAll(int fd, const char* data, size_t size)
{
    // A size of 0 returns 0 without any write.
    while (size > 0) {
        const ssize_t written = sys.write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return ENOSPC;
        }
        // After a short write the rest follows: of 10 bytes with 4 written, data moves on by 4 and
        // 6 remain.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

}  // namespace VELKIndexUtils::posix
