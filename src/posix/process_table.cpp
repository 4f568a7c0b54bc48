// SPDX-License-Identifier: MIT
#include "posix/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "posix/read_all.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils::posix {

namespace {

// The whole text of a small /proc file, or false.
bool readProcFile(const std::string& path, std::string& text)
{
    const int fd = sys.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool read = appendAll(fd, text, 4096) == 0;
    sys.close(fd);
    return read;
}

// A NUL-separated argument list into its arguments.
std::vector<std::string> argumentsOf(const std::string& text)
{
    std::vector<std::string> arguments;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\0', at);
        const size_t stop = end == std::string::npos ? text.size() : end;
        arguments.emplace_back(text, at, stop - at);
        at = stop + 1;
    }
    return arguments;
}

bool endsIn(const std::vector<std::string>& arguments, const std::vector<std::string>& tail)
{
    if (arguments.size() < tail.size()) {
        return false;
    }
    const size_t offset = arguments.size() - tail.size();
    for (size_t at = 0; at < tail.size(); ++at) {
        if (arguments[offset + at] != tail[at]) {
            return false;
        }
    }
    return true;
}

// Closes a directory stream when it goes out of scope.
struct DirectoryCloser {
    void operator()(DIR* directory) const { sys.closedir(directory); }
};

// A directory entry of /proc that names a process: all digits.
bool pidOfName(const char* name, pid_t& pid)
{
    if (*name == '\0') {
        return false;
    }
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
    }
    pid = static_cast<pid_t>(std::strtol(name, nullptr, 10));
    return pid > 0;
}

}  // namespace

unsigned long long processStartTime(pid_t pid)
{
    // "/proc/./N" names the kernel's file for every N. A user-mode emulator
    // (qemu-user, the device's test runs) rewrites what a process reads of
    // "/proc/self/stat" and "/proc/<its own pid>/stat", with a start time a
    // tick off the kernel's; a process's record of its own start must equal
    // what any other process reads of it.
    std::string text;
    if (pid <= 0 || !readProcFile("/proc/./" + std::to_string(pid) + "/stat", text)) {
        return 0;
    }
    // The command name in parentheses may hold anything, spaces and ")"
    // included: the fields are counted from its last ")".
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
        return 0;
    }
    const char* field = text.c_str() + nameEnd + 1;
    // Field 3 (the state) follows the name; the start time is field 22.
    for (int number = 3; number < 22; ++number) {
        field = std::strchr(field + 1, ' ');
        if (field == nullptr) {
            return 0;
        }
    }
    return std::strtoull(field + 1, nullptr, 10);
}

bool processesEndingIn(const std::vector<std::string>& trailingArguments, std::vector<pid_t>& found)
{
    const std::unique_ptr<DIR, DirectoryCloser> proc(sys.opendir("/proc"));
    if (!proc) {
        return false;
    }
    const pid_t self = getpid();
    while (const dirent* entry = sys.readdir(proc.get())) {
        pid_t pid = 0;
        if (!pidOfName(entry->d_name, pid) || pid == self) {
            continue;
        }
        std::string text;
        if (readProcFile(std::string("/proc/") + entry->d_name + "/cmdline", text) &&
            endsIn(argumentsOf(text), trailingArguments)) {
            found.push_back(pid);
        }
    }
    return true;
}

}  // namespace VELKIndexUtils::posix
