#include "library_repair.h"

#include <set>
#include <utility>

#include <velk/indexutils.h>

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
    return lines;
}

RepairOutcome repairThroughLibrary()
{
    RepairOutcome outcome;
    outcome.workWasOwed = VELKIndexUtils::applyWorkOwed();
    outcome.bitsBefore = bitsOutOfStep();
    outcome.finished = VELKIndexUtils::RecoverIndexFolderApply() == 0;
    outcome.bitsAfter = bitsOutOfStep();
    return outcome;
}

}  // namespace indexfolder
