// SPDX-License-Identifier: MIT
// velk-indexfolder: the index folder list of the media indexing service, seen
// and changed through libvelkindexutils.
#include <syslog.h>

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "input/command_line.h"
#include "commands.h"
#include "command_interface/velk_command_interface.h"
#include "exit_status.h"
#include "output/help_text.h"
#include "input/input_text.h"
#include "output/json_outcome.h"
#include "output/messages.h"
#include "commands/share_path_completion.h"
#include "output/standard_streams.h"

namespace indexfolder {

namespace {

int runCommand(const Invocation& invocation)
{
    if (invocation.has(Option::Version)) {
        return printAndExit(versionText(), kExitSuccess);
    }
    switch (invocation.command) {
        case CommandKind::List: return runList(invocation);
        case CommandKind::Stored: return runStored(invocation);
        case CommandKind::Default: return runDefault(invocation);
        case CommandKind::Find: return runFind(invocation);
        case CommandKind::Apply: return runApply(invocation);
        case CommandKind::Check: return runCheck(invocation);
        case CommandKind::Recover: return runRecover(invocation);
        case CommandKind::Status: return runStatus(invocation);
        case CommandKind::Help: return runHelp(invocation);
    }
    return kExitFailure;
}

// The files whose names begin the messages of a command: the stored file
// and the lists it reads.
std::vector<std::string> filesReadBy(const Invocation& invocation)
{
    std::vector<std::string> files = {VELKIndexUtils::paths::kConfFile};
    if (invocation.has(Option::ListFile)) {
        files.push_back(inputName(invocation.listFile));
    }
    if (invocation.command == CommandKind::Apply) {
        for (const std::string& argument : invocation.arguments) {
            files.push_back(inputName(argument));
        }
    }
    return files;
}

int run(int argc, char* argv[])
{
    if (argc == 3 && std::string(argv[1]) == kCompleteSharePathsWord) {
        return printAndExit(sharePathCompletions(argv[2]), kExitSuccess);
    }
    const ParseResult parsed = parseCommandLine(argc, argv);
    if (!parsed.ok) {
        if (parsed.json) {
            printOutcomeAsJson({});
        }
        reportError(parsed.error);
        writeStandardError(tryHelpText(withControlsEscaped(parsed.command)));
        return kExitUnusable;
    }
    if (parsed.invocation.has(Option::Quiet)) {
        muteAllButErrors();
    }
    if (parsed.invocation.has(Option::Json)) {
        printOutcomeAsJson(filesReadBy(parsed.invocation));
    }
    return runCommand(parsed.invocation);
}

int runCaught(int argc, char* argv[])
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        reportError("out of memory");
    } catch (const std::exception& error) {
        reportError(std::string("internal failure: ") + error.what());
    } catch (...) {
        reportError("internal failure");
    }
    return kExitFailure;
}

}  // namespace

}  // namespace indexfolder

int main(int argc, char* argv[])
{
    indexfolder::writeFailuresAsErrors();
    // The library tells why a store or a share update failed only in the
    // system log; the person who runs the command sees the same lines, each
    // once.
    openlog(indexfolder::kProgramName, 0, LOG_USER);
    indexfolder::showLibraryLines();
    const int status = indexfolder::runCaught(argc, argv);
    // With --json, an outcome that printed nothing gets its one document.
    try {
        return indexfolder::finishOutcome(status);
    } catch (...) {
        return indexfolder::kExitFailure;
    }
}
