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

// Reads a record file whole, or sorts the reason it cannot be read into absent, not a record, or
// unreadable for now. lookAtOwedFile does the sorting and has no side effects; readOwedFile acts
// on its answer by moving the file or logging. The size and type are tested both before and after
// the read, because the file can change in between.
OwedFileText notARecord(const char* why)
{
    OwedFileText file;
    file.state = OwedFileState::SetAside;
    file.whyAside = why;
    return file;
}

OwedFileText unreadable(int error)
{
    OwedFileText file;
    file.state = OwedFileState::Unreadable;
    file.error = error;
    return file;
}

}  // namespace

OwedFileText lookAtOwedFile(const char* path)
{
    struct stat info;
    if (lstat(path, &info) != 0) {
        // ENOTDIR means that a parent of the path is no directory, so no such file can exist: the
        // default state, None, is returned.
        return errno == ENOENT || errno == ENOTDIR ? OwedFileText() : unreadable(errno);
    }
    // A link is never followed: the record is ours alone.
    if (!S_ISREG(info.st_mode)) {
        return notARecord("not a regular file");
    }
    if (info.st_size > kOwedFileLimitBytes) {
        return notARecord("too large");
    }
    OwedFileText file;
    if (const int error = readRegularFile(path, file.text)) {
        if (error == ENOENT) {
            return OwedFileText();
        }
        return error == EINVAL || error == EISDIR ? notARecord("not a regular file")
                                                  : unreadable(error);
    }
    if (file.text.size() > static_cast<size_t>(kOwedFileLimitBytes)) {
        return notARecord("too large");
    }
    file.state = OwedFileState::Read;
    return file;
}

OwedFileText readOwedFile(const char* path, const char* asidePath)
{
    OwedFileText file = lookAtOwedFile(path);
    if (file.state == OwedFileState::SetAside) {
        setOwedFileAside(path, asidePath, file.whyAside);
    } else if (file.state == OwedFileState::Unreadable) {
        VELK_LOG(kConfOpenFailed, path, kReadOpenFlags, strerror(file.error));
    }
    return file;
}

void setOwedFileAside(const char* path, const char* asidePath, const char* why)
{
    // rename replaces an earlier file at asidePath, so only the latest one is kept. When it fails,
    // the file stays where it was.
    if (rename(path, asidePath) != 0) {
        VELK_LOG(kRemoveFailed, path, strerror(errno));
    } else {
        VELK_LOG(kOwedFileSetAside, path, why, asidePath);
    }
}

}  // namespace VELKIndexUtils
