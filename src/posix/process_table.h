// SPDX-License-Identifier: MIT
// What the kernel tells of other processes through /proc: when a process
// started (so that a reused pid is not taken for the process that had it)
// and which processes run a given command line.
#ifndef VELK_POSIX_PROCESS_TABLE_H
#define VELK_POSIX_PROCESS_TABLE_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace VELKIndexUtils::posix {

// The start time of process `pid` in clock ticks since boot (field 22 of
// /proc/<pid>/stat), or 0 when there is no such process or it cannot be
// told. A pid and its start time name one process for as long as the system
// runs.
unsigned long long processStartTime(pid_t pid);

// The processes (other than this one) whose argument list ends in
// `trailingArguments`, whatever program name stands before them. Processes
// whose arguments cannot be read (gone meanwhile, another user's under a
// restricted /proc) are not listed. False when /proc cannot be read at all:
// then whether any runs cannot be told.
bool processesEndingIn(const std::vector<std::string>& trailingArguments,
                       std::vector<pid_t>& found);

}  // namespace VELKIndexUtils::posix

#endif  // VELK_POSIX_PROCESS_TABLE_H
