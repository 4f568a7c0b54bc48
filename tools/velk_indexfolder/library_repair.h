// Finishing what an interrupted apply owes and bringing the share bits in
// step with the stored list, through the library's recovery, and telling
// what that changed.
#ifndef VELK_INDEXFOLDER_LIBRARY_REPAIR_H
#define VELK_INDEXFOLDER_LIBRARY_REPAIR_H

#include <string>
#include <vector>

#include "apply/apply_plan.h"
#include "apply/share_bits.h"

namespace indexfolder {

struct RepairOutcome {
    bool finished = false;  // nothing is owed any more
    bool workWasOwed = false;
    // The bits that differed from the stored list before, and still do after.
    std::vector<VELKIndexUtils::ShareBitChange> bitsBefore;
    std::vector<VELKIndexUtils::ShareBitChange> bitsAfter;
    // The same for leftover temporary files.
    std::vector<std::string> leftoversBefore;
    std::vector<std::string> leftoversAfter;

    // What the repair did, one line each: "finished the work an interrupted
    // apply owed", "set the index folder bit of docs", "removed the leftover
    // temporary file ...".
    std::vector<std::string> done() const;
};

RepairOutcome repairThroughLibrary();

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_LIBRARY_REPAIR_H
