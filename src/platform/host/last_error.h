// SPDX-License-Identifier: MIT
// The code of the last failure of a platform function, kept per thread and
// read back with DORVUErrGet(). A success leaves the code as it was; a
// thread that has seen no failure reads 0.
//
// Codes:
//   errno values (1 .. 0xFFF): a failed system call, or one of these reasons
//     ENOENT  no such share; the share database file is missing; the pid file
//             is missing; the program to run does not exist
//     EINVAL  a null or unusable argument; a name or location that the
//             share database cannot hold (tab or newline); a pid file whose
//             content is not a valid pid; a location that is not absolute
//     ERANGE  the bin path does not fit the caller's buffer
//     ESRCH   the process named by the pid file does not exist (or the pid
//             is the id of a thread that does not lead its process)
//     EPERM   the pid file names the calling process or one of its threads
//             (or the signal was refused)
//     ESTALE  the process named by the pid file started after the file was
//             last written: its pid was reused
//     EIO     that process's start time cannot be read
//     EBADF   the database handle is null
//     ENOMEM  out of memory
//   kExitStatusCode | status (0x10000 + 0..255): DORVUExec started the program
//     and it exited with that non-zero status. Where the C library reports a
//     program that could not be executed as a child exiting with 127 (glibc's
//     posix_spawn under qemu-user), this is 0x1007F.
//   kTermSignalCode | signal (0x20000 + signal number): DORVUExec started the
//     program and a signal ended it.
#ifndef VELK_HOST_LAST_ERROR_H
#define VELK_HOST_LAST_ERROR_H

namespace velkhost {

inline constexpr int kExitStatusCode = 0x10000;
inline constexpr int kTermSignalCode = 0x20000;

// Records code as this thread's last failure and returns -1, so that a
// failing function can end with `return failWith(code);`.
int failWith(int code);

}  // namespace velkhost

#endif  // VELK_HOST_LAST_ERROR_H
