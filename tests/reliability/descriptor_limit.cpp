// SPDX-License-Identifier: MIT
#include "descriptor_limit.h"

#include <fcntl.h>
#include <sys/resource.h>

namespace reliability {

bool leaveFreeDescriptors(int count)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    rlim_t below = 0;
    // Stops at the free number after the first `count`: with 0-3 and 5 open and count 2, it passes
    // 4 and 6 and stops at 7.
    for (int freeSoFar = 0; below < limit.rlim_cur; ++below) {
        const bool isFree = fcntl(static_cast<int>(below), F_GETFD) == -1;
        if (isFree && freeSoFar++ == count) {
            break;
        }
    }
    // Keeps the old limit when no more than `count` numbers are free.
    limit.rlim_cur = below;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace reliability
