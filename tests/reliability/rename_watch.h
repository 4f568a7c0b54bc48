// SPDX-License-Identifier: MIT
// Waiting for a file to be renamed into place in a folder of the sandbox (a
// stored list, a journal, a share database), so that a proof can act at that
// very moment: inotify where the kernel offers it, else a tight poll of the
// file's inode.
#ifndef VELK_RELIABILITY_RENAME_WATCH_H
#define VELK_RELIABILITY_RENAME_WATCH_H

#include <functional>
#include <string>
#include <sys/types.h>

namespace applyproof {

class RenameWatch {
public:
    // Starts watching `directory` for `name` being renamed into it or
    // created in it; only what happens from now on counts.
    RenameWatch(const std::string& directory, const std::string& name);
    ~RenameWatch();
    RenameWatch(const RenameWatch&) = delete;
    RenameWatch& operator=(const RenameWatch&) = delete;

    // Waits until it happened `times` times since the watch began (true),
    // until `stop()` returns true, or for at most `timeoutSeconds` (false).
    // Without inotify, renames that follow each other within microseconds
    // may count as one.
    bool wait(double timeoutSeconds, const std::function<bool()>& stop, int times = 1);

private:
    // Counts what happened; true once `times` is reached.
    bool seenByInotify(int timeoutMs, int times);
    bool seenByPolling(int times);

    std::string directory_;
    std::string name_;
    int fd_ = -1;
    ino_t lastInode_ = 0;  // without inotify: the inode last seen
    int seen_ = 0;
};

}  // namespace applyproof

#endif  // VELK_RELIABILITY_RENAME_WATCH_H
