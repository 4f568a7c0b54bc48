#include "library_repair.h"

#include <algorithm>
#include <set>
#include <utility>

#include <velk/indexutils.h>

#include "apply/apply_recovery.h"

namespace indexfolder {

namespace {

std::vector<VELKIndexUtils::ShareBitChange> bitsOutOfStep()
{
    std::vector<VELKIndexUtils::ShareBitChange> changes;
    VELKIndexUtils::shareBitsOutOfStep(VELKIndexUtils::IndexFolderConfOpen(), changes);
    return changes;
}

}  // namespace

std::vector<std::string> RepairOutcome::done() const
{
    std::vector<std::string> lines;
    if (workWasOwed) {
        lines.push_back(finished ? "finished the work an interrupted apply owed"
                                 : "tried to finish the work an interrupted apply owes");
    }
    std::set<std::pair<std::string, bool>> left;
    for (const VELKIndexUtils::ShareBitChange& change : bitsAfter) {
        left.emplace(change.share, change.set);
    }
    for (const VELKIndexUtils::ShareBitChange& change : bitsBefore) {
        if (left.count({change.share, change.set}) == 0) {
            lines.push_back(std::string(change.set ? "set" : "cleared") +
                            " the index folder bit of " + change.share);
        }
    }
    for (const std::string& path : leftoversBefore) {
        if (std::find(leftoversAfter.begin(), leftoversAfter.end(), path) == leftoversAfter.end()) {
            lines.push_back("removed the leftover temporary file " + path);
        }
    }
    return lines;
}

RepairOutcome repairThroughLibrary()
{
    RepairOutcome outcome;
    outcome.workWasOwed = VELKIndexUtils::applyWorkOwed();
    outcome.bitsBefore = bitsOutOfStep();
    outcome.leftoversBefore = VELKIndexUtils::leftoverTemporaryFiles();
    outcome.finished = VELKIndexUtils::RecoverIndexFolderApply() == 0;
    outcome.bitsAfter = bitsOutOfStep();
    outcome.leftoversAfter = VELKIndexUtils::leftoverTemporaryFiles();
    return outcome;
}

}  // namespace indexfolder
