// SPDX-License-Identifier: MIT
// How often one file is opened, by any process, seen through inotify.
#ifndef VELK_TOOL_FILE_OPENS_H
#define VELK_TOOL_FILE_OPENS_H

#include <string>

namespace tooltest {

// Watches the folder of `path` from construction on. The kernel queues an
// event as each open of the file succeeds, so all the opens of a process
// that has ended are counted; opens that overlap (a second open before the
// first is closed) may count as one.
class FileOpens {
public:
    explicit FileOpens(const std::string& path);
    ~FileOpens();
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    // The opens since construction or the last call; -1 when the watch could
    // not be set up or lost events (the test fails then too).
    int take();

private:
    int fd_ = -1;
    std::string name_;
};

}  // namespace tooltest

#endif  // VELK_TOOL_FILE_OPENS_H
