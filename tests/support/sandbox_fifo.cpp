// SPDX-License-Identifier: MIT
#include "support/sandbox_fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/test_support.h"

namespace testsupport {

namespace {

// The steady clock keeps the waits apart from the wall clock, which may be set while a test waits.
double secondsNow()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

}  // namespace

SandboxFifo::SandboxFifo(const std::string& name) : path_(rooted("/var/lib/velk/" + name))
{
    makeDirs(rooted("/var/lib/velk"));
    // mkfifo fails when the name is taken, so what an earlier run left goes first.
    unlink(path_.c_str());
    if (mkfifo(path_.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo " + path_ + ": " + std::strerror(errno));
    }
    // Opened both ways, the FIFO keeps a reader and a writer for as long as the test holds it: on
    // Linux this open does not wait for a peer, and no end of file comes when another process
    // closes its end. O_NONBLOCK leaves the waiting to poll().
    fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("open " + path_ + ": " + std::strerror(errno));
    }
}

SandboxFifo::~SandboxFifo()
{
    close(fd_);
    unlink(path_.c_str());
}

// Writes until the whole line is in, as one write may take only part of it.
void SandboxFifo::writeLine(const std::string& line)
{
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd_, text.data() + done, text.size() - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
        } else if (errno == EAGAIN || errno == EINTR) {
            // A full FIFO is waited on for up to 100 ms at a time and then tried again, with no
            // limit on the total.
            pollfd ready{fd_, POLLOUT, 0};
            poll(&ready, 1, 100);
        } else {
            throw std::runtime_error("write " + path_ + ": " + std::strerror(errno));
        }
    }
}

std::optional<std::string> SandboxFifo::readLine(double seconds)
{
    // Fixed once, so pieces of an unfinished line do not lengthen the wait.
    const double deadline = secondsNow() + seconds;
    for (;;) {
        // Looked at before the deadline, so a line already buffered is returned even with 0
        // seconds.
        const size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            // What follows the line end stays for the next call: "a\nb\n" read in one piece gives
            // "a" now and "b" then.
            buffered_.erase(0, end + 1);
            return line;
        }
        const double left = deadline - secondsNow();
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd ready{fd_, POLLIN, 0};
        // The cast drops the fraction, so 1 is added: with 0.4 ms left poll() waits 1 ms instead
        // of returning at once over and over.
        if (poll(&ready, 1, static_cast<int>(left * 1000) + 1) > 0) {
            char chunk[256];
            const ssize_t got = read(fd_, chunk, sizeof chunk);
            if (got > 0) {
                buffered_.append(chunk, static_cast<size_t>(got));
            }
        }
    }
}

}  // namespace testsupport
