// SPDX-License-Identifier: MIT
#include "support/lock_holder.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"

namespace testsupport {

// Keeps a flock lock held by another process while the object lives. Both constructors go through
// start, which forks a child that opens the file, takes the lock and then sleeps; one byte on a
// pipe tells the parent whether that worked, and construction throws if not. The destructor kills
// and reaps the child, whose exit drops the lock.
LockHolder::LockHolder(const std::string& path, int operation)
{
    start(path, nullptr, operation);
}

LockHolder::LockHolder(const std::string& path, HolderUser user, int operation)
{
    start(path, &user, operation);
}

void LockHolder::start(const std::string& path, const HolderUser* user, int operation)
{
    int ready[2];
    if (pipe(ready) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = startChild([&] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        // The groups change first: after setuid gives up root, setgroups and setgid would be
        // refused.
        const bool becameUser =
            user == nullptr ||
            (setgroups(0, nullptr) == 0 && setgid(user->gid) == 0 && setuid(user->uid) == 0);
        const int fd = !becameUser       ? -1
                       : user == nullptr ? open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)
                                         : open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const char held = fd >= 0 && flock(fd, operation) == 0 ? 1 : 0;
        if (write(ready[1], &held, 1) != 1 || held == 0) {
            return 1;
        }
        for (;;) {
            pause();
        }
    });
    // With the parent's write end closed, a child that dies before reporting gives end of file, a
    // count of 0, instead of a read that blocks forever.
    close(ready[1]);
    char held = 0;
    ssize_t count;
    while ((count = read(ready[0], &held, 1)) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    if (count != 1 || held != 1) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("cannot hold the lock on " + path);
    }
}

LockHolder::~LockHolder()
{
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace testsupport
