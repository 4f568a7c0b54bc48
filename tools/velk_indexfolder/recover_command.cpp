// SPDX-License-Identifier: MIT
// recover: finishes an interrupted apply, for a boot script.
#include "commands.h"
#include "exit_status.h"
#include "library_repair.h"
#include "messages.h"
#include "standard_streams.h"

namespace indexfolder {

int runRecover(const Invocation& invocation)
{
    const RepairOutcome outcome = repairThroughLibrary();
    if (!outcome.finished) {
        reportError(
            "the work an interrupted apply owes could not be finished; it stays owed "
            "(the messages above say why)");
        return kExitNegative;
    }
    if (invocation.has(Option::Quiet)) {
        return kExitSuccess;
    }
    std::string text;
    for (const std::string& line : outcome.done()) {
        text += "  " + line + "\n";
    }
    return printAndExit(
        text.empty() ? "Nothing was owed; the share bits are in step.\n" : "Recovered:\n" + text,
        kExitSuccess);
}

}  // namespace indexfolder
