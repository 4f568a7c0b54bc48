#include "apply/apply_recovery.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "apply/apply_journal.h"
#include "apply/indexer_runs.h"
#include "apply/share_bits.h"
#include "config/atomic_replace.h"
#include "config/conf_file_reader.h"
#include "config/file_lock.h"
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

namespace {

// The files whose interrupted writes leave a temporary file, and whether the
// write follows a link there: the configuration file's does, the journal's
// never.
constexpr std::pair<const char*, bool> kWrittenFiles[] = {{paths::kConfFile, true},
                                                          {paths::kJournalFile, false}};

}  // namespace

// The journal's temporary file is ours under the apply lock; the list's needs
// the configuration lock, so that no save is writing it now. Nothing is owed
// for a leftover, so one that stays (logged) does not make a recovery fail.
void removeLeftoverTemporaryFiles()
{
    try {
        FileLock confLock(paths::kConfLockFile);
        if (!confLock.held()) {
            confLock.logFailure();
            return;
        }
        for (const auto& [path, followLinks] : kWrittenFiles) {
            if (const int error = removeLeftoverTemporaryFile(path, followLinks)) {
                VELK_LOG(kRemoveFailed, path, strerror(error));
            }
        }
    } catch (...) {
    }
}

std::vector<std::string> leftoverTemporaryFiles()
{
    std::vector<std::string> leftovers;
    for (const auto& [path, followLinks] : kWrittenFiles) {
        std::string temp;
        struct stat info;
        if (temporaryFileOf(path, followLinks, temp) == 0 && lstat(temp.c_str(), &info) == 0) {
            leftovers.push_back(std::move(temp));
        }
    }
    return leftovers;
}

}  // namespace VELKIndexUtils
