// SPDX-License-Identifier: MIT
#include "apply/apply_recovery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "apply/apply_plan.h"
#include "apply/legacy_journal.h"
#include "apply/owed_file.h"
#include "apply/owed_queue.h"
#include "apply/owed_steps.h"
#include "apply/owed_worker.h"
#include "posix/place_look.h"
#include "config/atomic_replace.h"
#include "config/conf_file_reader.h"
#include "config/file_lock.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"
#include "posix/held_locks.h"

namespace VELKIndexUtils {

namespace {

// The files whose interrupted writes leave a temporary file, and whether the
// write follows a link there: the configuration file's does, the journal's
// never.
constexpr std::pair<const char*, Links> kWrittenFiles[] = {
    {paths::kConfFile, Links::Follow},
    {paths::kOwedQueueFile, Links::NeverFollow},
    {paths::kJournalFile, Links::NeverFollow}};

std::vector<std::string> queuedFolders(const OwedQueue& queue)
{
    std::vector<std::string> folders;
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        for (const OwedPair& pair : queue.pairsOf(static_cast<OwedSection>(section))) {
            folders.push_back(pair.path);
        }
    }
    return folders;
}

// What a recovery tells: everything for a caller that asked for the
// account, else only what its result follows from, so that the recovery
// itself allocates nothing more for it.
struct Telling {
    RecoveryAccount& account;
    bool wanted;
    bool recordUnreadable = false;
    bool pairsStillOwed = false;
};

// The newest file set aside of a kind; "" for none.
std::string newestSetAside(const char* asidePath)
{
    SetAsideFiles files = setAsideFilesOf(asidePath);
    return files.paths.empty() ? std::string() : std::move(files.paths.back());
}

// `asideBefore`: the newest file of the kind set aside before the load. A
// file the load set aside took a name after every one before it, and under
// the configuration lock no other process set one aside; none new: it could not be
// moved (logged), and nothing is told of it.
void noteTrouble(Telling& telling, const OwedWork::RecordRead& read, const char* path,
                 const char* asidePath, const std::string& asideBefore)
{
    const OwedFileState state = read.state;
    telling.recordUnreadable = telling.recordUnreadable || state == OwedFileState::Unreadable;
    if (!telling.wanted) {
        return;
    }
    RecoveryAccount& account = telling.account;
    if (state == OwedFileState::SetAside) {
        std::string asideNow = newestSetAside(asidePath);
        if (asideNow != asideBefore) {
            account.records.push_back({path, std::move(asideNow), 0});
        }
    } else if (state == OwedFileState::Unreadable) {
        account.records.push_back({path, "", read.error});
    }
}

// The queue and a journal of an earlier release, with what could not be
// read noted. False when one cannot be read now: what it owes cannot be
// told.
bool loadOwedWorkTelling(OwedWork& owed, Telling& telling)
{
    const std::string queueAsideBefore =
        telling.wanted ? newestSetAside(paths::kOwedQueueSetAsideFile) : std::string();
    const std::string journalAsideBefore =
        telling.wanted ? newestSetAside(paths::kJournalSetAsideFile) : std::string();
    owed = loadOwedWork();
    noteTrouble(telling, owed.queueFile, paths::kOwedQueueFile, paths::kOwedQueueSetAsideFile,
                queueAsideBefore);
    noteTrouble(telling, owed.journalFile, paths::kJournalFile, paths::kJournalSetAsideFile,
                journalAsideBefore);
    return !owed.unreadable;
}

// What came of each folder's pair, as the round's account gives it; what
// the queue still holds stays owed.
void tellFolders(RecoveryAccount& account, const OwedQueue& queue, const StepAccountant& accountant)
{
    account.foldersStillOwed = queuedFolders(queue);
    for (const AccountedStep& step : accountant.account.carriedOut) {
        if (step.kind == StepKind::Bits) {
            continue;
        }
        // A recovery has no plan: the account keeps each step's path.
        const std::string& path = accountant.account.pathsOutsidePlan[step.place];
        if (step.result == StepResult::GivenUp) {
            account.foldersGivenUp.push_back(path);
        } else if (step.result == StepResult::Done) {
            (step.runs == 0 ? account.foldersWithoutRuns : account.foldersDone).push_back(path);
        }
    }
}

// Carries out every step of the queue once as the worker, with the share
// bits brought in step with the stored list even when nothing is queued.
// The caller holds the role; it is given up here.
void finishOwedWork(Telling& telling, FileLock& role)
{
    RecoveryAccount& account = telling.account;
    OwedWork owed;
    {
        FileLock confLock(paths::kConfLockFile);
        if (!confLock.held()) {
            confLock.logFailure();
            account.queueNotSettled = true;
            return;
        }
        if (!loadOwedWorkTelling(owed, telling)) {
            return;
        }
        // A journal of an earlier release goes once its work is queued on
        // file, so that a recovery cut short repeats only the steps not yet
        // done.
        if (owed.legacyJournal && writeOwedQueue(owed.queue, ConfLock::Held) == 0 &&
            removeLegacyJournal() == 0) {
            owed.legacyJournal = false;
        }
    }
    OwedQueue& queue = owed.queue;
    if (telling.wanted) {
        account.foldersOwedBefore = queuedFolders(queue);
    }
    queue.addBits();  // a bare save leaves the bits behind the stored list
    FollowedList storedList;
    StepAccountant accountant;
    WorkerTerms terms;
    terms.bitsChanged = telling.wanted ? &account.bitsChanged : nullptr;
    terms.accountant = telling.wanted ? &accountant : nullptr;
    const WorkerEnd end = workAsWorker(queue, storedList, role, terms);
    account.queueNotSettled = end.queueNotSettled || owed.legacyJournal;
    account.bitsStillOwed = queue.owesBits();
    telling.pairsStillOwed = queue.pairCount() != 0;
    if (!telling.wanted) {
        return;
    }
    tellFolders(account, queue, accountant);
    if (queue.owesBits()) {
        // Why the bit step stayed owed: a list that does not read whole, or
        // the share database (logged where it failed).
        account.storedList = readWholeStoredList().reading;
    }
}

bool bitsInStepWith(const Json::Value& list)
{
    std::vector<ShareBitChange> changes;
    return shareBitsOutOfStep(list, changes) && changes.empty();
}

// Whether a record of owed work is at `path`; a place that cannot be looked
// at is noted, and may hold one.
bool mayOweWork(const char* path, std::optional<posix::PlaceNotLookedAt>& notLookedAt)
{
    const posix::PlaceLook look = posix::lookAtPlace(path);
    if (look.presence == posix::Presence::CannotTell) {
        notLookedAt = posix::PlaceNotLookedAt{path, look.error};
    }
    return look.presence != posix::Presence::Absent;
}

// Without the apply lock (a user who may not take it): whether a recovery
// would have nothing to do, found by looking only. A place that cannot be
// looked at goes to `notLookedAt`: then it cannot be told, and that is no.
bool nothingToRecover(std::optional<posix::PlaceNotLookedAt>& notLookedAt)
{
    if (mayOweWork(paths::kOwedQueueFile, notLookedAt) ||
        mayOweWork(paths::kJournalFile, notLookedAt)) {
        return false;
    }
    LeftoverLook leftovers = leftoverTemporaryFiles();
    if (!leftovers.notLookedAt.empty()) {
        notLookedAt = std::move(leftovers.notLookedAt.front());
        return false;
    }
    if (!leftovers.files.empty()) {
        return false;
    }
    const StoredListCheck stored = readWholeStoredList();
    if (stored.reading == StoredListReading::Unreadable) {
        notLookedAt = posix::PlaceNotLookedAt{paths::kConfFile, stored.error};
    }
    return stored.trusted() && bitsInStepWith(stored.list);
}

bool mayNotTakeLock(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// Leftovers of interrupted writes go first, while this recovery holds the
// role; then the owed work.
void recoverAsWorker(Telling& telling, FileLock& role)
{
    RecoveryAccount& account = telling.account;
    if (telling.wanted) {
        const std::vector<std::string> before = leftoverTemporaryFiles().files;
        removeLeftoverTemporaryFiles();
        const std::vector<std::string> after = leftoverTemporaryFiles().files;
        for (const std::string& path : before) {
            if (std::find(after.begin(), after.end(), path) == after.end()) {
                account.temporaryFilesRemoved.push_back(path);
            }
        }
    } else {
        removeLeftoverTemporaryFiles();
    }
    finishOwedWork(telling, role);
    const bool owed = telling.recordUnreadable || account.queueNotSettled ||
                      account.bitsStillOwed || telling.pairsStillOwed;
    account.result = owed ? 1 : 0;
}

// The worker that runs now: who holds the role, as the kernel's table of
// locks tells, else the queue's last run record; 0 when neither tells.
pid_t workerNamedByQueue()
{
    const posix::FlockHolding role = posix::flockHolding(paths::kApplyLockFile);
    if (role.state == posix::FlockState::Held && role.holder > 0) {
        return role.holder;
    }
    const std::optional<RunningApply> running = runningApply();
    return running ? running->pid : 0;
}

// The recovery; the whole account only when `wanted`.
void recover(Telling& telling)
{
    RecoveryAccount& account = telling.account;
    account.lockFile = paths::kApplyLockFile;
    FileLock role = FileLock::tryOnce(paths::kApplyLockFile);
    if (role.directoryMissing()) {
        // No configuration directory: no queue, no journal, and no stored
        // list the share bits could disagree with but the empty one.
        const ShareBitsResult bits = bringShareBitsInStep(
            Json::Value(Json::arrayValue), telling.wanted ? &account.bitsChanged : nullptr);
        account.bitsStillOwed = !bits.inStep();
        account.storedList = StoredListReading::Missing;
        account.result = bits.inStep() ? 0 : 1;
        return;
    }
    if (role.heldElsewhere()) {
        // A live worker holds the role: it carries out every step queued,
        // and nothing is owed that no running apply is carrying out.
        account.carriedOutByRunningApply = telling.wanted ? workerNamedByQueue() : 0;
        account.result = 0;
        return;
    }
    if (!role.held()) {
        // A user who may not take the lock has nothing to finish on a
        // device that owes nothing; told so rather than refused. Anything
        // else in the lock's way is a fault that every apply meets too.
        if (mayNotTakeLock(role.failure()) && nothingToRecover(account.notLookedAt)) {
            account.result = 0;
            return;
        }
        role.logFailure();
        account.lockFailure = role.failure();
        return;
    }
    recoverAsWorker(telling, role);
}

}  // namespace

RecoveryAccount recoverIndexFolderApplyTelling()
{
    RecoveryAccount account;
    Telling telling{account, true};
    recover(telling);
    return account;
}

int recoverIndexFolderApply()
{
    RecoveryAccount account;
    Telling telling{account, false};
    recover(telling);
    return account.result;
}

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
        for (const auto& [path, links] : kWrittenFiles) {
            removeLeftoverTemporaryFile(path, links);  // a failure is logged there
        }
    } catch (...) {
    }
}

LeftoverLook leftoverTemporaryFiles()
{
    LeftoverLook look;
    for (const auto& [path, links] : kWrittenFiles) {
        std::string temp;
        if (const int error = temporaryFileOf(path, links, temp)) {
            // Definite answers: a folder on the way is not one (ENOTDIR), or
            // the file is no regular file a save writes through (EISDIR,
            // EINVAL; the stored file's own finding tells it). Any other
            // failure is a look that failed.
            if (error != ENOTDIR && error != EISDIR && error != EINVAL) {
                look.notLookedAt.push_back({path, error});
            }
            continue;
        }
        const posix::PlaceLook place = posix::lookAtPlace(temp.c_str());
        if (place.presence == posix::Presence::There) {
            look.files.push_back(std::move(temp));
        } else if (place.presence == posix::Presence::CannotTell) {
            look.notLookedAt.push_back({std::move(temp), place.error});
        }
    }
    return look;
}

}  // namespace VELKIndexUtils
