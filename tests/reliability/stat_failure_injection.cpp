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

namespace {

// The real answer, or the armed failure: fstatat is not interposed.
int statOrFail(const char* path, struct stat* info, int flags)
{
    if (statinjection::isArmed(path)) {
        ++statinjection::armed().failed;
        errno = statinjection::armed().error;
        return -1;
    }
    return fstatat(AT_FDCWD, path, info, flags);
}

}  // namespace

// Declared by <sys/stat.h>, which renames them to the symbols the build's
// flags select. The library checks a share's location with stat and walks
// the components of a folder with lstat.
extern "C" int stat(const char* path, struct stat* info) noexcept
{
    return statOrFail(path, info, 0);
}

extern "C" int lstat(const char* path, struct stat* info) noexcept
{
    return statOrFail(path, info, AT_SYMLINK_NOFOLLOW);
}
