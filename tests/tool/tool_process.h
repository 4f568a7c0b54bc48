// SPDX-License-Identifier: MIT
// Running the built velk-indexfolder as a real child process: its arguments,
// what it is given on standard input, where its standard output goes, which
// user it runs as, and what it printed and returned.
#ifndef VELK_TOOL_PROCESS_H
#define VELK_TOOL_PROCESS_H

#include <string>
#include <vector>

namespace tooltest {

struct ToolRun {
    std::string input;  // on standard input
    enum class Output {
        Captured,    // a pipe the test reads to its end
        DevFull,     // /dev/full: every write fails with ENOSPC
        ClosedPipe,  // a pipe whose reading end is closed: every write fails with EPIPE
    };
    Output output = Output::Captured;
    // Run as a user who owns nothing in the sandbox ("nobody") when the tests
    // run as root, who could read and write everything; else as the tests'
    // own user.
    bool asOtherUser = false;
    // RLIMIT_AS of the child, in bytes; 0: as the tests have it.
    unsigned long addressSpaceLimit = 0;
};

struct ToolResult {
    int exitStatus = -1;  // -1 when the tool did not exit normally
    int signal = 0;       // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// Runs a program (the first word: its path) and waits for it. SIGPIPE has
// its default action in it, as from a shell.
ToolResult runProgram(const std::vector<std::string>& command, const ToolRun& run = {});

// Runs the tool (through the build's emulator when cross-compiled) and waits
// for it.
ToolResult runTool(const std::vector<std::string>& arguments, const ToolRun& run);
ToolResult runTool(const std::vector<std::string>& arguments, const std::string& input = "");

// For failure messages: the command line, the exit status and both outputs.
std::string describe(const std::vector<std::string>& arguments, const ToolResult& result);

// True when the tests can run the tool as another user (they run as root).
bool canRunAsOtherUser();

// The command line that starts the tool with `arguments`, emulator included.
std::vector<std::string> toolCommandLine(const std::vector<std::string>& arguments);

}  // namespace tooltest

#endif  // VELK_TOOL_PROCESS_H
