// SPDX-License-Identifier: MIT
// Crash-safe replacement and removal of a file that follows the file's
// symbolic links and keeps what the administrator set: a file that is a link
// stays a link (its target is replaced, with the temporary file beside the
// target); an existing file's mode, owner and group carry over to its
// replacement; a new file gets mode 0644 whatever the umask.
#ifndef VELK_ATOMIC_REPLACE_H
#define VELK_ATOMIC_REPLACE_H

#include <fcntl.h>

#include <functional>
#include <string>

#include "posix/directory_sync.h"

namespace VELKIndexUtils {

// Flags of the open that creates the temporary file; a failed open logs them.
inline constexpr int kTempOpenFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

// Flags of the open of a directory to sync it after a rename or an unlink; a
// failed open logs them.
using posix::kDirectorySyncOpenFlags;

// What a replacement does with a symbolic link at the path it is given:
// follow it to the file it names (an administrator's link stays), or never
// follow it and replace the link itself (a file that is ours alone, where a
// planted link must not redirect the write).
enum class Links { Follow, NeverFollow };

// Writes the new content to the descriptor; returns 0 or an errno.
using ContentWriter = std::function<int(int fd)>;

// What replaceFileReporting did to the file.
enum class ReplaceOutcome {
    // The old file is as it was (or still missing); the failure is logged.
    NotReplaced,
    // The new file is in place and its rename is durable.
    Replaced,
    // The new file is in place and every reader sees it, but its directory
    // could not be synced (logged: 221 or 226 naming the directory), so a
    // power cut may still bring the old file back.
    ReplacedNotDurable,
};

// Writes a temporary file beside the file that `path` names (the end of its
// chain of links), syncs it and renames it over that file, then syncs the
// directory. A failure before the rename (the temporary file's open, write,
// attributes, fsync, close, or the rename itself) logs the open message with
// the temporary file or the write message with `path`, removes the temporary
// file, leaves the old file as it was and gives NotReplaced. A `path` that
// leads to something other than a regular file (a directory, a FIFO, a
// device) fails as a failed open of `path`. An exception from `write` (memory
// running out while the text is rendered) is a failed write like any other.
// With Links::NeverFollow a link at `path` is replaced itself, never
// followed, and the temporary file is `path` + ".tmp".
ReplaceOutcome replaceFileReporting(const char* path, const ContentWriter& write,
                                    Links links = Links::Follow);

// replaceFileReporting for callers to whom a file every reader sees counts as
// stored: -1 for NotReplaced, else 0 (a failed directory sync is logged).
int replaceFile(const char* path, const ContentWriter& write, Links links = Links::Follow);

// Removes the file that `path` names (the end of its chain of links; the
// links stay) and syncs its directory. 0 when it is gone, also when it or its
// directory did not exist, and also when only the directory sync failed (that
// is logged, naming the directory: no reader sees the file any more); else
// the errno of the failed unlink, unlogged.
int removeFile(const char* path);

// Where replaceFile(path, ..., links) writes its temporary file: beside
// the file `path` names. 0 with `temp` set; else the errno that keeps the
// place from being told (ENOTDIR: a folder on the way is not one, so no
// temporary file can be there either). Only looks.
int temporaryFileOf(const char* path, Links links, std::string& temp);

// Removes a temporary file that an interrupted replaceFile(path) left beside
// the file `path` names. 0 when none is left, else the errno, logged (230)
// naming the temporary file, or `path` when where it lies cannot be told.
// The caller holds the lock that orders the writers of `path`.
int removeLeftoverTemporaryFile(const char* path, Links links = Links::Follow);

// 0 when replaceFile(path) could create its temporary file and rename it
// into place now, for the effective user; else the errno it would meet.
// Only looks.
int replaceAccessError(const char* path);

// Syncs the directory that holds `path`, so that a rename or an unlink in it
// survives a power cut. 0, or the errno of the failed open or fsync, which is
// logged naming the directory (221 with kDirectorySyncOpenFlags, or 226).
int syncDirectoryOf(const char* path);

}  // namespace VELKIndexUtils

#endif  // VELK_ATOMIC_REPLACE_H
