// SPDX-License-Identifier: MIT
// Making a rename or an unlink in a directory durable.
#ifndef VELK_POSIX_DIRECTORY_SYNC_H
#define VELK_POSIX_DIRECTORY_SYNC_H

#include <fcntl.h>

namespace VELKIndexUtils::posix {

// Flags of the open of a directory to sync it; callers that log a failed
// open name them.
inline constexpr int kDirectorySyncOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The errno of the step of a directory sync that failed; both 0 when the
// directory was synced.
struct DirectorySync {
    int openError = 0;
    int syncError = 0;

    int error() const { return openError != 0 ? openError : syncError; }
};

// Opens `directory` and fsyncs it, so that a rename or an unlink in it
// survives a power cut.
DirectorySync syncDirectory(const char* directory);

}  // namespace VELKIndexUtils::posix

#endif  // VELK_POSIX_DIRECTORY_SYNC_H
