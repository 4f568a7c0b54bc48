// SPDX-License-Identifier: MIT
#include "fsync_failure_injection.h"

#include <cerrno>
#include <climits>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Armed {
    bool recording = false;
    // The call that fails; none when it is past every call made.
    size_t failingIndex = static_cast<size_t>(-1);
    int error = 0;
    std::vector<std::string> paths;
};

Armed& armed()
{
    static Armed state;
    return state;
}

std::string pathOfDescriptor(int fd)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    return length < 0 ? "(unknown descriptor " + std::to_string(fd) + ")"
                      : std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

namespace fsyncinjection {

void record()
{
    armed() = Armed{true, static_cast<size_t>(-1), 0, {}};
}

void failCall(size_t index, int error)
{
    armed() = Armed{true, index, error, {}};
}

void disarm()
{
    armed() = Armed();
}

std::vector<std::string> syncedPaths()
{
    return armed().paths;
}

}  // namespace fsyncinjection

// Declared by <unistd.h>. The real call goes to the kernel directly: the C
// library's own fsync is the symbol this definition stands in front of.
extern "C" int fsync(int fd)
{
    Armed& state = armed();
    if (state.recording) {
        const int savedErrno = errno;
        state.paths.push_back(pathOfDescriptor(fd));
        errno = savedErrno;
        if (state.paths.size() - 1 == state.failingIndex) {
            errno = state.error;
            return -1;
        }
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}
