// SPDX-License-Identifier: MIT
// The command line of velk-indexfolder: a command, its arguments and the
// options that have an effect with it. Options may stand anywhere; "--" ends
// them. Every usage error is worded here, naming what is wrong.
#ifndef VELK_INDEXFOLDER_COMMAND_LINE_H
#define VELK_INDEXFOLDER_COMMAND_LINE_H

#include <string>
#include <vector>

#include "command_table.h"
#include "input/input_text.h"

namespace indexfolder {

struct Invocation {
    // "--help" alone is the command help, "X --help" is "help X".
    CommandKind command = CommandKind::Help;
    std::vector<std::string> arguments;  // the command's own, in order
    OptionMask options = 0;
    std::string listFile;                        // with Option::ListFile
    std::size_t maxInputBytes = kMaxInputBytes;  // changed by Option::MaxInputBytes

    bool has(Option option) const { return (options & bitOf(option)) != 0; }
};

// An invocation, or the text of a usage error.
struct ParseResult {
    bool ok = false;
    Invocation invocation;
    std::string error;
    std::string command;  // with an error: the command, when one was named
    bool json = false;    // with an error: --json stands on the line, spelled as it is taken
};

ParseResult parseCommandLine(int argc, char* argv[]);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_COMMAND_LINE_H
