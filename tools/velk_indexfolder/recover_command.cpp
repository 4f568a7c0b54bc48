// SPDX-License-Identifier: MIT
// recover: finishes an interrupted apply, for a boot script, and tells what
// it did from the library's account.
#include "commands.h"
#include "exit_status.h"
#include "library_repair.h"
#include "messages.h"
#include "standard_streams.h"

namespace indexfolder {

namespace {

// Said when the recovery found nothing to do.
std::string nothingOwedText(const RepairOutcome& outcome)
{
    if (outcome.account.waitedFor) {
        return "An apply was running (pid " + std::to_string(outcome.account.waitedFor->pid) +
               "); once it had ended nothing was owed, and the share bits are in step.\n";
    }
    return "Nothing was owed; the share bits are in step.\n";
}

std::string doneText(const RepairOutcome& outcome)
{
    std::string text;
    for (const std::string& line : outcome.done()) {
        text += "  " + line + "\n";
    }
    if (outcome.finished()) {
        return outcome.account.nothingOwed() ? nothingOwedText(outcome) : "Recovered:\n" + text;
    }
    return text.empty() ? text : "Done, before the recovery stopped:\n" + text;
}

}  // namespace

int runRecover(const Invocation& invocation)
{
    const RepairOutcome outcome = repairThroughLibrary();
    for (const std::string& line : outcome.warnings()) {
        reportWarning(line);
    }
    for (const std::string& line : outcome.problems()) {
        reportError(line);
    }
    const int status = outcome.finished() ? kExitSuccess : kExitNegative;
    if (invocation.has(Option::Quiet)) {
        return status;
    }
    return printAndExit(doneText(outcome), status);
}

}  // namespace indexfolder
