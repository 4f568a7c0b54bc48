// Running the built velk-indexfolder as a real child process: its arguments,
// what it is given on standard input, and what it printed and returned.
#ifndef VELK_TOOL_PROCESS_H
#define VELK_TOOL_PROCESS_H

#include <string>
#include <vector>

namespace tooltest {

struct ToolResult {
    int exitStatus = -1;  // -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Runs the tool (through the build's emulator when cross-compiled) with
// `arguments` and `input` on its standard input, and waits for it.
ToolResult runTool(const std::vector<std::string>& arguments, const std::string& input = "");

// For failure messages: the command line, the exit status and both outputs.
std::string describe(const std::vector<std::string>& arguments, const ToolResult& result);

}  // namespace tooltest

#endif  // VELK_TOOL_PROCESS_H
