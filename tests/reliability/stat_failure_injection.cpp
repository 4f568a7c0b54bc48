#include "stat_failure_injection.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace statinjection {

namespace {

struct Armed {
    std::vector<std::string> paths;
    int error = 0;
    int failed = 0;
};

Armed& armed()
{
    static Armed state;
    return state;
}

bool isArmed(const char* path)
{
    const auto& paths = armed().paths;
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

}  // namespace

void failStatOf(const std::vector<std::string>& paths, int error)
{
    armed() = Armed{paths, error, 0};
}

void disarm()
{
    armed() = Armed();
}

int failedCalls()
{
    return armed().failed;
}

}  // namespace statinjection

// Declared by <sys/stat.h>, which renames it to the symbol the build's flags
// select; fstatat is not interposed, so it gives the real answer.
extern "C" int stat(const char* path, struct stat* info) noexcept
{
    if (statinjection::isArmed(path)) {
        ++statinjection::armed().failed;
        errno = statinjection::armed().error;
        return -1;
    }
    return fstatat(AT_FDCWD, path, info, 0);
}
