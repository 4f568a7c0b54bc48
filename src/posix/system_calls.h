// SPDX-License-Identifier: MIT
// The one way out to the kernel for files and locks: every such call of the
// library goes through the table `sys`, a struct of pointers that start out
// as the C library's own functions. An indirect call costs nothing next to
// the system call behind it, so every build calls through it, and a test
// that puts a failing function in one entry proves the binary that ships.
#ifndef VELK_POSIX_SYSTEM_CALLS_H
#define VELK_POSIX_SYSTEM_CALLS_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

namespace VELKIndexUtils::posix {

// Each entry has the C library function's signature and meaning (errno
// included), except `open`, which always takes the mode.
struct SystemCalls {
    // Descriptors.
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*write)(int fd, const void* data, size_t size);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*flock)(int fd, int operation);
    // Looks at a file.
    int (*stat)(const char* path, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    int (*fstat)(int fd, struct stat* info);
    int (*fstatat)(int folderFd, const char* path, struct stat* info, int flags);
    int (*faccessat)(int folderFd, const char* path, int mode, int flags);
    ssize_t (*readlink)(const char* path, char* buffer, size_t size);
    char* (*realpath)(const char* path, char* resolved);
    // Names in folders.
    int (*rename)(const char* from, const char* to);
    int (*renameat2)(int fromFolderFd, const char* from, int toFolderFd, const char* to,
                     unsigned int flags);
    int (*link)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*remove)(const char* path);
    DIR* (*opendir)(const char* path);
    DIR* (*fdopendir)(int fd);
    struct dirent* (*readdir)(DIR* folder);
    int (*closedir)(DIR* folder);
    // The pause between two tries of a held lock, and of a worker's turns.
    int (*nanosleep)(const struct timespec* delay, struct timespec* left);
};

// The table this binary calls through.
extern SystemCalls sys;

// The C library's functions, as the table starts out: what a test puts back.
const SystemCalls& cLibraryCalls();

// The table of libvelkindexutils.so itself, for the fault tests. Defined in
// the shared library only (and exported under a private node of its own),
// so that a test program with a copy of this layer still reaches the
// library's table.
SystemCalls& sharedLibraryCalls();

}  // namespace VELKIndexUtils::posix

#endif  // VELK_POSIX_SYSTEM_CALLS_H
