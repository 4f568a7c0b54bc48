// SPDX-License-Identifier: MIT
#include "rename_flag_injection.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

struct Armed {
    int error = 0;  // 0: the real call
    int failed = 0;
};

Armed& armed()
{
    static Armed state;
    return state;
}

}  // namespace

namespace renameinjection {

void failEvery(int error)
{
    armed() = Armed{error, 0};
}

void disarm()
{
    armed() = Armed();
}

int failedCalls()
{
    return armed().failed;
}

}  // namespace renameinjection

// Declared by <stdio.h>. The real call is the system call itself, so that
// nothing depends on how the C library reaches it.
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept
{
    Armed& state = armed();
    if (state.error != 0) {
        ++state.failed;
        errno = state.error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}
