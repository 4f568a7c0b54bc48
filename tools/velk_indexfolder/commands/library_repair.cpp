// SPDX-License-Identifier: MIT
#include "commands/library_repair.h"

#include <cstring>

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

namespace {

using VELKIndexUtils::OwedRecordTrouble;
using VELKIndexUtils::ShareBitChange;
using VELKIndexUtils::StoredListReading;

std::string bitLine(const ShareBitChange& change)
{
    return std::string(change.set ? "set" : "cleared") + " the index folder bit of " + change.share;
}

// The folders an error line names: the first few, and how many more, so
// that a queue of a whole list still gives one readable line.
constexpr size_t kFoldersNamed = 5;

// Five folders or fewer are all named, with no tail. Seven give the first five and then " and 2
// more folders". An empty list gives an empty string, so problems() tests for that before it
// builds its line.
std::string joined(const std::vector<std::string>& folders)
{
    std::string text;
    for (size_t index = 0; index < folders.size() && index < kFoldersNamed; ++index) {
        text += (index == 0 ? "" : ", ") + folders[index];
    }
    if (folders.size() > kFoldersNamed) {
        text += " and " + std::to_string(folders.size() - kFoldersNamed) + " more folders";
    }
    return text;
}

// Needs account.lockFailure to hold an error number, since it is dereferenced here; problems()
// calls this only inside its test for that.
std::string lockProblem(const VELKIndexUtils::RecoveryAccount& account)
{
    const std::string lock = account.lockFile;
    return "cannot take the apply lock " + lock + ": " + std::strerror(*account.lockFailure) +
           "; nothing was done, and what is owed stays owed";
}

// Picks the cause by how the stored list was read. A damaged or unreadable list means no bit was
// touched at all, whereas the last line covers a list that was no obstacle, where some bits may
// have been changed and others not.
std::string bitsProblem(const VELKIndexUtils::RecoveryAccount& account)
{
    const std::string stored = VELKIndexUtils::paths::kConfFile;
    switch (account.storedList) {
        case StoredListReading::Damaged:
        case StoredListReading::Unreadable:
            return "the stored list " + stored + " is " +
                   (account.storedList == StoredListReading::Damaged ? "damaged" : "unreadable") +
                   ": no share's index folder bit was changed, and the bits stay owed until it "
                   "reads whole ('velk-indexfolder stored' shows it)";
        // With these two readings the list itself did not stop the work, so they share the general
        // line after the switch.
        case StoredListReading::Missing:
        case StoredListReading::Whole: break;
    }
    return "the share index folder bits could not all be brought in step with " + stored +
           " (the messages above say why); they stay owed";
}

}  // namespace

// Gathers everything that is settled, which is more than what succeeded: a folder that owes no
// runs any more and one whose runs were given up are listed too, because neither is waiting for
// another attempt.
std::vector<std::string> RepairOutcome::done() const
{
    std::vector<std::string> lines;
    for (const std::string& folder : account.foldersDone) {
        lines.push_back("ran the owed indexer runs of " + folder);
    }
    for (const std::string& folder : account.foldersWithoutRuns) {
        lines.push_back(folder +
                        " owes no indexer runs any more (no such share, or outside "
                        "the shares)");
    }
    for (const std::string& folder : account.foldersGivenUp) {
        lines.push_back("gave up the owed indexer runs of " + folder +
                        ": the indexer failed on it at every attempt (the messages above say "
                        "why)");
    }
    for (const ShareBitChange& change : account.bitsChanged) {
        lines.push_back(bitLine(change));
    }
    // The records are split by setAsideTo. One that was moved aside gives a line here and another
    // in warnings(); one with an empty setAsideTo was left in place and belongs to problems().
    for (const OwedRecordTrouble& record : account.records) {
        if (!record.setAsideTo.empty()) {
            lines.push_back("moved " + record.path + " aside to " + record.setAsideTo);
        }
    }
    for (const std::string& path : account.temporaryFilesRemoved) {
        lines.push_back("removed the leftover temporary file " + path);
    }
    return lines;
}

// Moving a record aside counts as done, yet the folders it named are lost with it. That is why the
// same record also gets a line here, telling the user how to have them reindexed.
std::vector<std::string> RepairOutcome::warnings() const
{
    std::vector<std::string> lines;
    for (const OwedRecordTrouble& record : account.records) {
        if (!record.setAsideTo.empty()) {
            lines.push_back(record.path +
                            " cannot be read as a record of owed work: the folders it owed are "
                            "unknown (it is kept as " +
                            record.setAsideTo + "; apply their entries again to reindex them)");
        }
    }
    return lines;
}

// An empty result is what callers take for a complete repair: runCheck counts each line here
// against the exit status. Whatever is left unfinished therefore has to leave at least one line.
std::vector<std::string> RepairOutcome::problems() const
{
    std::vector<std::string> lines;
    // Without the lock nothing was done, so the later tests have nothing to add and the list ends
    // here. If a place could not be looked at either, that line comes first, followed by the one
    // about the lock.
    if (account.lockFailure) {
        if (const auto& place = account.notLookedAt) {
            lines.push_back("cannot look at " + place->path + ": " + std::strerror(place->error) +
                            "; whether anything is owed cannot be told");
        }
        lines.push_back(lockProblem(account));
        return lines;
    }
    for (const OwedRecordTrouble& record : account.records) {
        if (record.setAsideTo.empty()) {
            lines.push_back("cannot read " + record.path + ": " + std::strerror(record.error) +
                            "; what it owes cannot be told, and it stays owed");
        }
    }
    if (!account.foldersStillOwed.empty()) {
        lines.push_back("the indexer runs of " + joined(account.foldersStillOwed) +
                        " stay owed in " + VELKIndexUtils::paths::kOwedQueueFile +
                        " (the messages above say why)");
    }
    if (account.bitsStillOwed) {
        lines.push_back(bitsProblem(account));
    }
    if (account.queueNotSettled) {
        lines.push_back(std::string("cannot bring ") + VELKIndexUtils::paths::kOwedQueueFile +
                        " in line with what is owed (the messages above say why)");
    }
    // A safety net for a recovery that is not finished though none of the cases above applied.
    // Without it the list would be empty and check could report success.
    if (lines.empty() && !finished()) {
        lines.push_back("the recovery could not be finished (the messages above say why)");
    }
    return lines;
}

// The library is called once and its account kept whole. done(), warnings() and problems() only
// read that account, so they can be called in any order, and repeatedly, without running the
// recovery again.
RepairOutcome repairThroughLibrary()
{
    RepairOutcome outcome;
    outcome.account = VELKIndexUtils::recoverIndexFolderApplyTelling();
    return outcome;
}

}  // namespace indexfolder
