#include "config/conf_file_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "config/fixed_paths.h"
#include "log/system_log.h"

namespace VELKIndexUtils {

namespace {

// One fixed temporary name is enough: writers hold the ConfLock, and a name
// left behind by a crash is reused by the next save instead of piling up.
constexpr const char* kTempFile = paths::kConfTempFile;
// Not world-writable: the file steers a root daemon.
constexpr mode_t kConfFileMode = 0644;

bool writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// Makes the rename itself durable. Best effort: once the rename is done the
// new list is in place, so a failure here does not undo the save.
void syncConfDir()
{
    int dirFd = open(paths::kConfDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

int failWrite(int savedErrno)
{
    VELK_LOG(kConfWriteFailed, paths::kConfFile, strerror(savedErrno));
    unlink(kTempFile);
    return -1;
}

}  // namespace

int writeConfFile(const Json::Value& folders)
{
    const std::string text = folders.toStyledString();

    unlink(kTempFile);  // a leftover of an interrupted save
    int fd = open(kTempFile, kTempOpenFlags, kConfFileMode);
    if (fd < 0) {
        VELK_LOG(kConfOpenFailed, paths::kConfFile, kTempOpenFlags, strerror(errno));
        return -1;
    }
    if (!writeAll(fd, text) || fsync(fd) != 0) {
        int savedErrno = errno;
        close(fd);
        return failWrite(savedErrno);
    }
    if (close(fd) != 0) {
        return failWrite(errno);
    }
    if (rename(kTempFile, paths::kConfFile) != 0) {
        return failWrite(errno);
    }
    syncConfDir();
    return 0;
}

}  // namespace VELKIndexUtils
