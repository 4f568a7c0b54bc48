// velk-indexfolder: the index folder list of the media indexing service, seen
// and changed through libvelkindexutils.
#include <exception>
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "exit_status.h"
#include "usage.h"

namespace {

int runCommand(const indexfolder::Invocation& invocation)
{
    using indexfolder::CommandKind;
    switch (invocation.command) {
        case CommandKind::Help: indexfolder::printHelp(std::cout); return indexfolder::kExitSuccess;
        case CommandKind::List: return indexfolder::runList();
        case CommandKind::Stored: return indexfolder::runStored();
        case CommandKind::Default: return indexfolder::runDefault(invocation);
        case CommandKind::Find: return indexfolder::runFind(invocation);
        case CommandKind::Apply: return indexfolder::runApply(invocation);
    }
    return indexfolder::kExitUnusable;
}

}  // namespace

int main(int argc, char* argv[])
{
    const indexfolder::ParseResult parsed = indexfolder::parseCommandLine(argc, argv);
    if (!parsed.ok) {
        indexfolder::reportError(parsed.error);
        indexfolder::printTryHelp(std::cerr);
        return indexfolder::kExitUnusable;
    }
    // The library raises errors of the JSON and string libraries as they
    // come; they end the command with a message instead of an abort.
    try {
        return runCommand(parsed.invocation);
    } catch (const std::exception& error) {
        indexfolder::reportError(error.what());
        return indexfolder::kExitNegative;
    }
}
