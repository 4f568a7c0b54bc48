#include "apply/apply_recovery.h"

#include <cstring>

#include "apply/apply_journal.h"
#include "apply/indexer_runs.h"
#include "apply/share_bits.h"
#include "config/conf_file_reader.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"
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
    if (journal) {
        const OwedWork owed = readJournal();
        if (owed.readError != 0) {
            VELK_LOG(kConfOpenFailed, paths::kJournalFile, kReadOpenFlags,
                     strerror(owed.readError));
            return false;
        }
        // A journal that makes no sense owes the share bits only.
        if (!runOwedFolders(owed)) {
            return false;
        }
    }
    // Bits brought in step with a list that could not be read would all be
    // cleared.
    int readError = 0;
    const Json::Value stored = readStoredList(&readError);
    if (readError != 0) {
        VELK_LOG(kConfOpenFailed, paths::kConfFile, kReadOpenFlags, strerror(readError));
        return false;
    }
    if (!bringShareBitsInStep(stored, nullptr)) {
        return false;
    }
    return !journal || removeJournal() == 0;
}

}  // namespace VELKIndexUtils
