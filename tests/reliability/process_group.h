// SPDX-License-Identifier: MIT
// A forked child that leads a process group of its own, for the proofs that
// kill an applier: SIGKILL to the group ends the child and every program it
// started (its indexer runs) at once, like a power cut of that process tree,
// and nothing of it writes a line after the kill has been reaped.
#ifndef VELK_RELIABILITY_PROCESS_GROUP_H
#define VELK_RELIABILITY_PROCESS_GROUP_H

#include <functional>
#include <sys/types.h>

#include "posix/monotonic_clock.h"
#include "support/child_process.h"

namespace applyproof {

// Makes this process the reaper of its orphaned descendants, so that the
// programs of a killed group can be waited for here. False where the kernel
// (or an emulator) does not allow it; the group is then waited for by polling.
bool becomeSubreaper();

// Whether a GroupChild can tell when the programs it started have ended,
// also those that no longer are its children (a program started through a
// process that exits at once, as a DORVUExec that does not wait starts it).
enum class Descendants { NotWatched, Watched };

class GroupChild {
public:
    // Forks; the child joins a group of its own, runs `body` and ends with
    // _exit(body()). An exception that leaves `body` ends it with 99.
    // Watched: the child gets the write end of a pipe, which every program it
    // starts inherits across fork and exec (a program that closes the
    // descriptors it did not open escapes the watch).
    explicit GroupChild(const std::function<int()>& body,
                        Descendants descendants = Descendants::NotWatched);
    // Kills and reaps what is left.
    ~GroupChild();
    GroupChild(const GroupChild&) = delete;
    GroupChild& operator=(const GroupChild&) = delete;

    pid_t pid() const { return pid_; }

    // True once the child has ended (it is reaped then).
    bool ended();
    // SIGKILL to every process of the group.
    void killGroup();
    // SIGKILL to the child alone: what it started lives on.
    void killChild();
    // Watched: blocks until the child and every program it started have
    // ended (the last copy of the pipe's write end is closed), at most
    // `timeoutSeconds`; false when that time ran out. Not watched: true.
    bool awaitDescendants(double timeoutSeconds);
    // Waits until the child ends, at most `timeoutSeconds` (then the group
    // is killed), then kills and reaps whatever is left of the group. The
    // child's wait status.
    int finish(double timeoutSeconds);

private:
    void reapGroup();

    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    int descendantsFd_ = -1;  // Watched: the pipe's read end
};

// Seconds on the monotonic clock.
using VELKIndexUtils::posix::secondsNow;

// Sleeps for `seconds` (EINTR resumed).
void sleepSeconds(double seconds);

// For a child that loops until its parent asks it to stop by closing its
// end of a pipe: true once `fd`, the child's read end, is at its end (or
// holds something to read). Never waits.
bool stopAsked(int fd);

}  // namespace applyproof

#endif  // VELK_RELIABILITY_PROCESS_GROUP_H
