// SPDX-License-Identifier: MIT
// Running the built velk-indexfolder on a pseudo-terminal, as a person at a
// terminal does, and reading what it draws there; and FIFOs that a run of
// the indexer tool blocks on until the test lets it go. Nothing waits for a
// time: every wait is for a line or for the end of a process, with a bound
// that only a stuck process reaches.
#ifndef VELK_TOOL_TERMINAL_PROCESS_H
#define VELK_TOOL_TERMINAL_PROCESS_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/sandbox_fifo.h"

namespace tooltest {

// A bound that only a stuck process reaches: the test fails instead of
// hanging.
inline constexpr double kStuckSeconds = 120;

// Which of the tool's outputs go to the terminal.
enum class OnTerminal {
    StandardError,  // standard output goes to a file of the test's
    Both,
};

class TerminalProcess {
public:
    // Starts the tool with `arguments`; with OnTerminal::StandardError its
    // standard output goes to `outputFile`.
    TerminalProcess(const std::vector<std::string>& arguments, OnTerminal which,
                    const std::string& outputFile = "");
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    // Reads what the terminal shows until `text` has come; false when the
    // process ended (or got stuck) first.
    bool readUntil(const std::string& text);
    // Reads to the end and reaps the process: its exit status (-1 when it
    // did not exit by itself).
    int finish();
    // All that the terminal showed so far.
    const std::string& shown() const { return shown_; }

private:
    bool readSome(double seconds);

    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
    std::string shown_;
};

// The FIFOs through which a test and the indexer runs it blocks talk.
using TestFifo = testsupport::SandboxFifo;

}  // namespace tooltest

#endif  // VELK_TOOL_TERMINAL_PROCESS_H
