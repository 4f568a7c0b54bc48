// SPDX-License-Identifier: MIT
#include "file_opens.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace tooltest {

FileOpens::FileOpens(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    name_ = path.substr(slash + 1);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder, not the file: a writer that replaces the file by a new one
    // leaves a watch on the old file blind to the opens that follow. Closes
    // too: inotify merges an event into the same one queued just before it,
    // so only a close between two opens keeps them apart.
    const uint32_t events = IN_OPEN | IN_CLOSE;
    if (fd_ < 0 || inotify_add_watch(fd_, path.substr(0, slash).c_str(), events) < 0) {
        ADD_FAILURE() << "cannot watch " << path << ": " << std::strerror(errno);
    }
}

FileOpens::~FileOpens()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

int FileOpens::take()
{
    if (fd_ < 0) {
        return -1;
    }
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            return opens;
        }
        if (got <= 0) {
            ADD_FAILURE() << "reading the inotify events: " << std::strerror(errno);
            return -1;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                ADD_FAILURE() << "inotify lost events";
                return -1;
            }
            if ((event->mask & IN_OPEN) != 0 && event->len != 0 && name_ == event->name) {
                ++opens;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace tooltest
