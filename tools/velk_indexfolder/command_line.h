// The command line of velk-indexfolder: the command, its arguments and the
// options that go with it, read with getopt_long.
#ifndef VELK_INDEXFOLDER_COMMAND_LINE_H
#define VELK_INDEXFOLDER_COMMAND_LINE_H

#include <string>
#include <vector>

namespace indexfolder {

enum class CommandKind { Help, List, Stored, Default, Find, Apply };

struct Invocation {
    CommandKind command = CommandKind::Help;
    std::vector<std::string> arguments;  // the command's own arguments, in order
    bool dryRun = false;
    bool json = false;
    bool fallback = false;
    bool hasListFile = false;
    std::string listFile;
};

// What parsing gave: an invocation, or the text of a usage error.
struct ParseResult {
    bool ok = false;
    Invocation invocation;
    std::string error;
};

ParseResult parseCommandLine(int argc, char* argv[]);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_COMMAND_LINE_H
