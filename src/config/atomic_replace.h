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

namespace VELKIndexUtils {

// Flags of the open that creates the temporary file; a failed open logs them.
inline constexpr int kTempOpenFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

// Writes the new content to the descriptor; returns 0 or an errno.
using ContentWriter = std::function<int(int fd)>;

// Writes a temporary file beside the file that `path` names (the end of its
// chain of links), syncs it and renames it over that file, then syncs the
// directory. On failure logs the open or write message with `path`, removes
// the temporary file, leaves the old file as it was and returns -1; else 0.
// A `path` that leads to something other than a regular file (a directory, a
// FIFO, a device) fails as a failed open. An exception from `write` (memory
// running out while the text is rendered) is a failed write like any other.
// With `followLinks` false a link at `path` is replaced itself, never
// followed, and the temporary file is `path` + ".tmp".
int replaceFile(const char* path, const ContentWriter& write, bool followLinks = true);

// Removes the file that `path` names (the end of its chain of links; the
// links stay) and syncs its directory. 0 when it is gone, also when it or its
// directory did not exist; else the errno of the failure.
int removeFile(const char* path);

// Where replaceFile(path, ..., followLinks) writes its temporary file: beside
// the file `path` names. 0 with `temp` set; else the errno that keeps the
// place from being told (ENOTDIR: a folder on the way is not one, so no
// temporary file can be there either). Only looks.
int temporaryFileOf(const char* path, bool followLinks, std::string& temp);

// Removes a temporary file that an interrupted replaceFile(path) left beside
// the file `path` names. 0 when none is left, else the errno. The caller
// holds the lock that orders the writers of `path`.
int removeLeftoverTemporaryFile(const char* path, bool followLinks = true);

// 0 when replaceFile(path) could create its temporary file and rename it
// into place now, for the effective user; else the errno it would meet.
// Only looks.
int replaceAccessError(const char* path);

// Syncs the directory that holds `path`, so that a rename or an unlink in it
// survives a power cut. Best effort.
void syncDirectoryOf(const char* path);

}  // namespace VELKIndexUtils

#endif  // VELK_ATOMIC_REPLACE_H
