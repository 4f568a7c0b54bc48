// SPDX-License-Identifier: MIT
// A FIFO in the sandbox that the test holds open for reading and writing, so
// that a process opens it at once either way: one that reads a line from it
// blocks until the test writes one, and a line that one writes waits there
// until the test reads it. Forked children share the test's end; a program
// they run holds it only through its own open (close-on-exec).
#ifndef VELK_SANDBOX_FIFO_H
#define VELK_SANDBOX_FIFO_H

#include <optional>
#include <string>

namespace testsupport {

class SandboxFifo {
public:
    // Makes the FIFO rooted("/var/lib/velk/<name>"), replacing what was there.
    explicit SandboxFifo(const std::string& name);
    ~SandboxFifo();
    SandboxFifo(const SandboxFifo&) = delete;
    SandboxFifo& operator=(const SandboxFifo&) = delete;

    const std::string& path() const { return path_; }
    void writeLine(const std::string& line = "");
    // The next line, waiting at most `seconds`; nothing when none came.
    std::optional<std::string> readLine(double seconds);

private:
    std::string path_;
    int fd_ = -1;
    std::string buffered_;
};

}  // namespace testsupport

#endif  // VELK_SANDBOX_FIFO_H
