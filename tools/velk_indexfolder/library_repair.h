// SPDX-License-Identifier: MIT
// Finishing what an interrupted apply owes and bringing the share bits in
// step with the stored list, through the library's recovery, and telling
// what that changed: what the library's device check found before and no
// longer finds after.
#ifndef VELK_INDEXFOLDER_LIBRARY_REPAIR_H
#define VELK_INDEXFOLDER_LIBRARY_REPAIR_H

#include <string>
#include <vector>

#include <json/json.h>

namespace indexfolder {

struct RepairOutcome {
    bool finished = false;  // nothing is owed any more
    // The findings of IndexFolderCheck() before the recovery, and after.
    Json::Value before;
    Json::Value after;

    // What the repair did, one line each: "finished the work an interrupted
    // apply owed", "set the index folder bit of docs", "removed the leftover
    // temporary file ...".
    std::vector<std::string> done() const;
};

RepairOutcome repairThroughLibrary();

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_LIBRARY_REPAIR_H
