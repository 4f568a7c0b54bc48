// SPDX-License-Identifier: MIT
// Finishing what an interrupted apply owes and bringing the share bits in
// step with the stored list, through the library's recovery, and telling
// what it did from the library's own account.
#ifndef VELK_INDEXFOLDER_LIBRARY_REPAIR_H
#define VELK_INDEXFOLDER_LIBRARY_REPAIR_H

#include <string>
#include <vector>

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

struct RepairOutcome {
    VELKIndexUtils::RecoveryAccount account;

    // Nothing is owed any more.
    bool finished() const { return account.result == 0; }

    // What the repair did, one line each: "ran the owed indexer runs of
    // /docs/reports", "set the index folder bit of docs", "removed the
    // leftover temporary file ...".
    std::vector<std::string> done() const;
    // What it found in its way but could go on past: a record of owed work
    // moved aside, whose folders are unknown now. Each names its file.
    std::vector<std::string> warnings() const;
    // Why it is not finished: what stays owed, and why. Each names the file
    // that failed.
    std::vector<std::string> problems() const;
};

RepairOutcome repairThroughLibrary();

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_LIBRARY_REPAIR_H
