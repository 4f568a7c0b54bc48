// SPDX-License-Identifier: MIT
#include "apply/owed_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/conf_file_reader.h"
#include "log/system_log.h"

namespace VELKIndexUtils {

namespace {

OwedFileText setAside(const char* path, const char* asidePath, const char* why)
{
    setOwedFileAside(path, asidePath, why);
    OwedFileText file;
    file.state = OwedFileState::SetAside;
    return file;
}

OwedFileText unreadable(const char* path, int error)
{
    VELK_LOG(kConfOpenFailed, path, kReadOpenFlags, strerror(error));
    OwedFileText file;
    file.state = OwedFileState::Unreadable;
    file.error = error;
    return file;
}

}  // namespace

OwedFileText readOwedFile(const char* path, const char* asidePath)
{
    struct stat info;
    if (lstat(path, &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? OwedFileText() : unreadable(path, errno);
    }
    // A link is never followed: the record is ours alone.
    if (!S_ISREG(info.st_mode)) {
        return setAside(path, asidePath, "not a regular file");
    }
    if (info.st_size > kOwedFileLimitBytes) {
        return setAside(path, asidePath, "too large");
    }
    OwedFileText file;
    if (const int error = readRegularFile(path, file.text)) {
        if (error == ENOENT) {
            return OwedFileText();
        }
        return error == EINVAL || error == EISDIR ? setAside(path, asidePath, "not a regular file")
                                                  : unreadable(path, error);
    }
    if (file.text.size() > static_cast<size_t>(kOwedFileLimitBytes)) {
        return setAside(path, asidePath, "too large");
    }
    file.state = OwedFileState::Read;
    return file;
}

void setOwedFileAside(const char* path, const char* asidePath, const char* why)
{
    if (rename(path, asidePath) != 0) {
        VELK_LOG(kRemoveFailed, path, strerror(errno));
    } else {
        VELK_LOG(kOwedFileSetAside, path, why, asidePath);
    }
}

}  // namespace VELKIndexUtils
