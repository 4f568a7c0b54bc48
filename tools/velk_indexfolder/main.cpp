// SPDX-License-Identifier: MIT
// velk-indexfolder: the index folder list of the media indexing service, seen
// and changed through libvelkindexutils.
#include <syslog.h>

#include <exception>
#include <new>

#include "command_line.h"
#include "commands.h"
#include "exit_status.h"
#include "help_text.h"
#include "messages.h"
#include "standard_streams.h"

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
        case CommandKind::Help: return runHelp(invocation);
    }
    return kExitFailure;
}

int run(int argc, char* argv[])
{
    const ParseResult parsed = parseCommandLine(argc, argv);
    if (!parsed.ok) {
        reportError(parsed.error);
        writeStandardError(tryHelpText(parsed.command));
        return kExitUnusable;
    }
    if (parsed.invocation.has(Option::Quiet)) {
        muteAllButErrors();
    }
    return runCommand(parsed.invocation);
}

}  // namespace

}  // namespace indexfolder

int main(int argc, char* argv[])
{
    indexfolder::writeFailuresAsErrors();
    // The library tells why a store or a share update failed only in the
    // system log; the person who runs the command sees the same lines.
    openlog(indexfolder::kProgramName, LOG_PERROR, LOG_USER);
    try {
        return indexfolder::run(argc, argv);
    } catch (const std::bad_alloc&) {
        indexfolder::reportError("out of memory");
    } catch (const std::exception& error) {
        indexfolder::reportError(std::string("internal failure: ") + error.what());
    } catch (...) {
        indexfolder::reportError("internal failure");
    }
    return indexfolder::kExitFailure;
}
