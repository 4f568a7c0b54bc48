// SPDX-License-Identifier: MIT
#include "config/conf_file_writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <ostream>

#include "config/atomic_replace.h"
#include "daemons/daemon_signals.h"
#include "posix/fd_output.h"
#include "config/fixed_paths.h"
#include "json/styled_writer.h"
#include "log/system_log.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils {

int writeStyledJson(int fd, const Json::Value& value)
{
    // At the start of a file, a value that the own writer leaves to
    // jsoncpp's is met on the way and what was written is thrown away;
    // anywhere else the whole value is looked at first.
    const bool atFileStart = posix::sys.lseek(fd, 0, SEEK_CUR) == 0;
    if (atFileStart || json::writesStyled(value, json::kStoredFileLayout)) {
        posix::FdOutputBuffer buffer(fd);
        if (json::writeStyledValue(value, buffer, json::kStoredFileLayout)) {
            buffer.sputc('\n');
            return buffer.finish();
        }
        if (posix::sys.ftruncate(fd, 0) != 0 || posix::sys.lseek(fd, 0, SEEK_SET) != 0) {
            return errno;
        }
    }
    // toStyledString is the stream writer's default output, with a newline in
    // front when the value has a comment before it and one at the end.
    return posix::writeThrough(fd, [&](std::ostream& out) {
        if (value.hasComment(Json::commentBefore)) {
            out << '\n';
        }
        json::writeWithJsoncpp(value, out, json::kStoredFileLayout);
        out << '\n';
    });
}

int storeListLocked(const Json::Value& folders)
{
    const int result =
        replaceFile(paths::kConfFile, [&folders](int fd) { return writeStyledJson(fd, folders); });
    if (result != 0) {
        return -1;
    }
    signalIndexDaemons();
    return 0;
}

int removeListLocked()
{
    if (const int error = removeFile(paths::kConfFile)) {
        VELK_LOG(kRemoveFailed, paths::kConfFile, strerror(error));
        return -1;
    }
    return 0;
}

}  // namespace VELKIndexUtils
