// SPDX-License-Identifier: MIT
// The only file of the build that names the C library's file and lock calls.
#include "posix/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace VELKIndexUtils::posix {

namespace {

// open is variadic in C: the table's entry takes the mode always, and
// passes it on.
int openPath(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

// Entry by entry, so that no entry can take its neighbour's place.
constexpr SystemCalls cLibrary()
{
    SystemCalls calls{};
    calls.open = openPath;
    calls.close = ::close;
    calls.read = ::read;
    calls.write = ::write;
    calls.lseek = ::lseek;
    calls.ftruncate = ::ftruncate;
    calls.fsync = ::fsync;
    calls.fchmod = ::fchmod;
    calls.fchown = ::fchown;
    calls.flock = ::flock;
    calls.stat = ::stat;
    calls.lstat = ::lstat;
    calls.fstat = ::fstat;
    calls.fstatat = ::fstatat;
    calls.faccessat = ::faccessat;
    calls.readlink = ::readlink;
    calls.realpath = ::realpath;
    calls.rename = ::rename;
    calls.renameat2 = ::renameat2;
    calls.link = ::link;
    calls.unlink = ::unlink;
    calls.remove = ::remove;
    calls.opendir = ::opendir;
    calls.fdopendir = ::fdopendir;
    calls.readdir = ::readdir;
    calls.closedir = ::closedir;
    calls.nanosleep = ::nanosleep;
    return calls;
}

constexpr SystemCalls kCLibrary = cLibrary();

}  // namespace

SystemCalls sys = kCLibrary;

const SystemCalls& cLibraryCalls()
{
    return kCLibrary;
}

}  // namespace VELKIndexUtils::posix
