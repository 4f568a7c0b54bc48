// SPDX-License-Identifier: MIT
// Reading a file that records owed work: the queue, or the journal of an
// earlier release. Something at its place that cannot be such a record (not
// a regular file, larger than any this library writes) is moved aside, with
// a log line, so that it blocks nothing; one that cannot be read now is
// told apart, since what it owes cannot be told. Internal: not exported.
#ifndef VELK_OWED_FILE_H
#define VELK_OWED_FILE_H

#include <sys/types.h>

#include <string>

namespace VELKIndexUtils {

// The largest record of owed work that is read: far above what 100,000
// folders owe. A larger one cannot be one this library wrote.
inline constexpr off_t kOwedFileLimitBytes = 64 * 1024 * 1024;

enum class OwedFileState {
    None,        // no such file: nothing is owed
    Read,        // read (for a queue: its progress records applied)
    SetAside,    // something that cannot be a record was moved aside (logged)
    Unreadable,  // there, but cannot be read now (logged): what it owes cannot be told
};

struct OwedFileText {
    OwedFileState state = OwedFileState::None;
    int error = 0;              // Unreadable: the errno
    const char* whyAside = "";  // SetAside: why it cannot be a record
    std::string text;
};

// Reads the file at `path` whole; something that cannot be a record goes to
// `asidePath`. The caller holds the apply lock.
OwedFileText readOwedFile(const char* path, const char* asidePath);

// The same checks and the same read, changing nothing and logging nothing:
// SetAside tells that readOwedFile would move the file aside. For a look
// that takes no lock (a dry run).
OwedFileText lookAtOwedFile(const char* path);

// Moves the file at `path` to `asidePath`, logging why (or the failure).
void setOwedFileAside(const char* path, const char* asidePath, const char* why);

}  // namespace VELKIndexUtils

#endif  // VELK_OWED_FILE_H
