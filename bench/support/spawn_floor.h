// SPDX-License-Identifier: MIT
// The floor of running a program: posix_spawn and waitpid with the spawn
// attributes that the platform's DORVUExec uses (an empty signal mask, every
// signal at its default action), nothing else.
#ifndef VELK_BENCH_SPAWN_FLOOR_H
#define VELK_BENCH_SPAWN_FLOOR_H

namespace benchsupport {

// Starts `path` with `argv` (null-terminated, argv[0] first) and the
// process's environment, and waits for it. The wait status, or -1 when the
// program could not be started. With `output`, the program's standard
// output goes to that file instead of this process's.
int spawnAndWait(const char* path, const char* const argv[], const char* output = nullptr);

}  // namespace benchsupport

#endif  // VELK_BENCH_SPAWN_FLOOR_H
