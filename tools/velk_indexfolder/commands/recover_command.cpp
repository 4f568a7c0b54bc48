// SPDX-License-Identifier: MIT
// recover: finishes an interrupted apply, for a boot script, and tells what
// it did from the library's account.
#include "commands.h"
#include "exit_status.h"
#include "commands/library_repair.h"
#include "output/messages.h"
#include "output/progress_line.h"
#include "output/standard_streams.h"

namespace indexfolder {

namespace {

// Picks the report in a fixed order: an apply that already carries the work out, then a finished
// recovery, then one that stopped part way. The done lines are gathered first, but show only in
// the last two cases, and not when nothing was owed.
std::string doneText(const RepairOutcome& outcome)
{
    std::string text;
    for (const std::string& line : outcome.done()) {
        text += "  " + line + "\n";
    }
    // A value of 0 still says that an apply runs; its pid is just left out of the text.
    if (const auto& worker = outcome.account.carriedOutByRunningApply) {
        return "An apply is running" +
               (*worker != 0 ? " (pid " + std::to_string(*worker) + ")" : std::string()) +
               ": it carries out what is owed, and nothing was done here.\n";
    }
    if (outcome.finished()) {
        return outcome.account.nothingOwed() ? "Nothing was owed; the share bits are in step.\n"
                                             : "Recovered:\n" + text;
    }
    // Without done lines the heading goes too, so the text is empty and only the reported problems
    // tell what happened.
    return text.empty() ? text : "Done, before the recovery stopped:\n" + text;
}

}  // namespace

int runRecover(const Invocation& invocation)
{
    ProgressLine progress(invocation.has(Option::Quiet));
    const RepairOutcome outcome = repairThroughLibrary();
    // Ended before the first warning or error, so that no message is written while the progress
    // line is up.
    progress.end();
    for (const std::string& line : outcome.warnings()) {
        reportWarning(line);
    }
    for (const std::string& line : outcome.problems()) {
        reportError(line);
    }
    // A folder given up is owed no more, but never a quiet success.
    const int status = !outcome.finished()                       ? kExitNegative
                       : !outcome.account.foldersGivenUp.empty() ? kExitStoredWorkOwed
                                                                 : kExitSuccess;
    // Runs before the --quiet return, so a folder given up is reported even then.
    for (const std::string& folder : outcome.account.foldersGivenUp) {
        reportError("the indexer runs of " + folder +
                    " were given up: they failed for three days and at least three times "
                    "(the system log says why); apply its entry again to reindex it");
    }
    if (invocation.has(Option::Quiet)) {
        return status;
    }
    return printAndExit(doneText(outcome), status);
}

}  // namespace indexfolder
