// SPDX-License-Identifier: MIT
#include "apply/apply_recovery.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "apply/legacy_journal.h"
#include "apply/owed_queue.h"
#include "apply/owed_steps.h"
#include "config/atomic_replace.h"
#include "config/conf_file_reader.h"
#include "config/file_lock.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"

namespace VELKIndexUtils {

bool finishOwedWork()
{
    OwedWork owed = loadOwedWork();
    if (owed.unreadable) {
        return false;
    }
    OwedQueue& queue = owed.queue;
    // A journal of an earlier release goes once its work is queued on file,
    // so that a recovery cut short repeats only the steps not yet done.
    if (owed.legacyJournal && writeOwedQueue(queue) == 0 && removeLegacyJournal() == 0) {
        owed.legacyJournal = false;
    }
    queue.bits = true;  // a bare save leaves the bits behind the stored list
    FollowedList storedList;
    carryOutOwedSteps(queue, storedList, nullptr);
    return settleOwedQueue(queue, owed.legacyJournal) && queue.empty();
}

namespace {

// The files whose interrupted writes leave a temporary file, and whether the
// write follows a link there: the configuration file's does, the journal's
// never.
constexpr std::pair<const char*, bool> kWrittenFiles[] = {
    {paths::kConfFile, true}, {paths::kOwedQueueFile, false}, {paths::kJournalFile, false}};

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
            removeLeftoverTemporaryFile(path, followLinks);  // a failure is logged there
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
