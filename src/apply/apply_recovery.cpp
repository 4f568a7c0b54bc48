#include "apply/apply_recovery.h"

#include "apply/apply_journal.h"
#include "apply/indexer_runs.h"
#include "apply/share_bits.h"
#include "config/conf_file_reader.h"
#include "shares/share_directory.h"

namespace VELKIndexUtils {

namespace {

bool runOwedFolders(const OwedWork& owed)
{
    ShareDirectory shares;
    bool allTold = true;
    for (const auto* paths : {&owed.deleted, &owed.added, &owed.updated}) {
        for (const std::string& path : *paths) {
            allTold = visitRunsOfPath(path, shares, startIndexerRun) && allTold;
        }
    }
    // A share that could not be looked up may still hold a folder that is
    // owed its runs.
    return allTold && !shares.databaseUnusable();
}

}  // namespace

bool finishOwedWork()
{
    const bool journal = journalPresent();
    // A journal that cannot be read owes the share bits only.
    if (journal && !runOwedFolders(readJournal())) {
        return false;
    }
    if (!bringShareBitsInStep(readStoredList(), nullptr)) {
        return false;
    }
    return !journal || removeJournal() == 0;
}

}  // namespace VELKIndexUtils
