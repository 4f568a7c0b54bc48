// SPDX-License-Identifier: MIT
// A process that stays alive until the test lets it go: a child blocked on
// reading a pipe whose writing end only the test holds. Its pid is alive
// for as long as the object lives, with no timing assumed.
#ifndef VELK_WAITING_PROCESS_H
#define VELK_WAITING_PROCESS_H

#include <sys/types.h>

namespace testsupport {

class WaitingProcess {
public:
    WaitingProcess();
    ~WaitingProcess() { end(); }
    WaitingProcess(const WaitingProcess&) = delete;
    WaitingProcess& operator=(const WaitingProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Lets the child go and reaps it: its pid is dead from then on.
    void end();

private:
    pid_t pid_ = -1;
    int release_ = -1;  // the pipe's writing end
};

// The pid of a process that has ended and been reaped.
pid_t pidOfAnEndedProcess();

}  // namespace testsupport

#endif  // VELK_WAITING_PROCESS_H
