// SPDX-License-Identifier: MIT
#include "rename_watch.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process_group.h"

namespace applyproof {

namespace {

// Returns 0 when lstat fails, which the polling takes as no file there.
ino_t inodeOf(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

RenameWatch::RenameWatch(const std::string& directory, const std::string& name)
    : directory_(directory), name_(name)
{
    // Non-blocking, because seenByInotify reads until the queue is empty and must then get an
    // error instead of hanging.
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0 && inotify_add_watch(fd_, directory.c_str(), IN_MOVED_TO | IN_CREATE) < 0) {
        close(fd_);
        fd_ = -1;
    }
    // Baseline for polling: a file already in place must not count as a rename.
    if (fd_ < 0) {
        lastInode_ = inodeOf(directory_ + "/" + name_);
    }
}

RenameWatch::~RenameWatch()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool RenameWatch::seenByInotify(int timeoutMs, int times)
{
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) {
        return false;
    }
    // Holds at least 16 events even with the longest names, aligned for the cast below.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t length = read(fd_, buffer, sizeof buffer);
        if (length <= 0) {
            return false;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->len > 0 && name_ == event->name && ++seen_ >= times) {
                return true;
            }
            // Records vary in size; len includes the padding after the name.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// A rename into place brings another inode: 12 then 15 counts once. A vanished file keeps
// lastInode_, so its return under the same inode is not counted.
bool RenameWatch::seenByPolling(int times)
{
    const ino_t now = inodeOf(directory_ + "/" + name_);
    if (now != 0 && now != lastInode_) {
        lastInode_ = now;
        ++seen_;
    }
    return seen_ >= times;
}

// seen_ carries over between calls, so `times` is a total and not a count per call. A timeout of
// zero returns false without looking.
bool RenameWatch::wait(double timeoutSeconds, const std::function<bool()>& stop, int times)
{
    const double deadline = secondsNow() + timeoutSeconds;
    while (secondsNow() < deadline) {
        // The 1 ms timeout lets stop() and the deadline be checked often; polling spins without
        // sleeping.
        if (fd_ >= 0 ? seenByInotify(1, times) : seenByPolling(times)) {
            return true;
        }
        if (stop()) {
            // A last look: it may have happened just before the stop.
            return fd_ >= 0 ? seenByInotify(0, times) : seenByPolling(times);
        }
    }
    return false;
}

}  // namespace applyproof
