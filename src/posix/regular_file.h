// SPDX-License-Identifier: MIT
// Opening a path only when it names a regular file.
#ifndef VELK_POSIX_REGULAR_FILE_H
#define VELK_POSIX_REGULAR_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

namespace VELKIndexUtils::posix {

// Opens `path` with `flags` (and `mode` for a file the open creates) and
// keeps the descriptor only for a regular file: a directory is refused with
// EISDIR, anything else (a FIFO, a device, a socket) with EINVAL, so that a
// caller never reads, writes or waits on what stands in a file's place.
// Returns 0 and sets `fd`, or returns the errno and leaves `fd` alone.
// `info`, when given, receives the open file's status.
int openRegularFile(const char* path, int flags, mode_t mode, int& fd, struct stat* info = nullptr);

}  // namespace VELKIndexUtils::posix

#endif  // VELK_POSIX_REGULAR_FILE_H
