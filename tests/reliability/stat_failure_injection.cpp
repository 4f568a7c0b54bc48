// SPDX-License-Identifier: MIT
#include "stat_failure_injection.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

enum class Call { Stat, Realpath };

struct Armed {
    std::vector<std::string> paths;
    int error = 0;
    Call call = Call::Stat;
    int failed = 0;
    bool recording = false;
    std::vector<std::string> stated;
};

Armed& armed()
{
    static Armed state;
    return state;
}

// True, with errno set and the failure counted, when this call must fail.
bool failsNow(const char* path, Call call)
{
    auto& state = armed();
    if (state.call != call ||
        std::find(state.paths.begin(), state.paths.end(), path) == state.paths.end()) {
        return false;
    }
    ++state.failed;
    errno = state.error;
    return true;
}

// The real answer, or the armed failure: fstatat is not interposed.
int statOrFail(const char* path, struct stat* info, int flags)
{
    if (armed().recording) {
        armed().stated.emplace_back(path);
    }
    if (failsNow(path, Call::Stat)) {
        return -1;
    }
    return fstatat(AT_FDCWD, path, info, flags);
}

}  // namespace

namespace statinjection {

void failStatOf(const std::vector<std::string>& paths, int error)
{
    armed() = Armed{paths, error, Call::Stat, 0, false, {}};
}

void failRealpathOf(const std::vector<std::string>& paths, int error)
{
    armed() = Armed{paths, error, Call::Realpath, 0, false, {}};
}

void recordStats()
{
    armed() = Armed();
    armed().recording = true;
}

std::vector<std::string> statedPaths()
{
    return armed().stated;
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

// The library resolves a share's location, and a folder reached through a
// link, with realpath. The real answer comes from canonicalize_file_name,
// which is realpath into a buffer of its own and is not interposed here.
extern "C" char* realpath(const char* path, char* resolved) noexcept
{
    if (failsNow(path, Call::Realpath)) {
        return nullptr;
    }
    char* canonical = canonicalize_file_name(path);
    if (canonical == nullptr || resolved == nullptr) {
        return canonical;
    }
    // A caller's buffer holds PATH_MAX bytes.
    const size_t length = strlen(canonical);
    const bool fits = length < PATH_MAX;
    if (fits) {
        memcpy(resolved, canonical, length + 1);
    }
    free(canonical);
    if (!fits) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    return resolved;
}
