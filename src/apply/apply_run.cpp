// SPDX-License-Identifier: MIT
// Carrying out the plan of an apply, in its fixed order:
//   1. take the apply lock (waiting while its holder makes progress); read
//      the queue of work that earlier applies still owe;
//   2. under the configuration lock: read the stored list, classify, queue
//      the runs this apply owes (when it owes any) on file, store the list
//      (or remove the file for an empty list);
//   3. signal the daemons; carry out every owed step once: the deleted
//      folders' runs, the share bits (following the stored list), the added
//      and the updated folders' runs;
//   4. remove the queue, or keep in it what could not be done.
// A step that fails stays queued for the next apply or RecoverIndexFolderApply
// while the rest goes on; nothing owed ever keeps a new list from being
// stored. An apply interrupted after 2 leaves the queue, and every step of it
// is harmless to repeat.
#include <array>
#include <cstring>

#include "apply/apply_plan.h"
#include "apply/indexer_runs.h"
#include "apply/legacy_journal.h"
#include "apply/owed_queue.h"
#include "apply/owed_steps.h"
#include "config/conf_file_reader.h"
#include "config/conf_file_writer.h"
#include "config/daemon_signals.h"
#include "config/file_lock.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"

namespace VELKIndexUtils {

namespace {

// How far an apply got, for what a failure means.
enum class Stage { Nothing, Queued, Stored };

struct Progress {
    Stage stage = Stage::Nothing;
    OwedWork owed;
    // The queue as it was before this apply added its own steps.
    std::array<size_t, kOwedSectionCount> sizesBefore{};
    bool bitsBefore = false;
    bool onFileBefore = false;
    StepAccountant accountant;
};

void logUnreadableList(int error)
{
    VELK_LOG(kConfOpenFailed, paths::kConfFile, kReadOpenFlags, strerror(error));
}

ApplyOutcome failedBeforeStore()
{
    VELK_LOG(kApplySaveFailed);
    return ApplyOutcome();
}

// An apply that fails before it could classify still leaves its members
// describing this apply: the lists as given, nothing read, nothing sorted.
ApplyOutcome failedBeforePlan(IndexFolderAction& action, Json::Value&& newList,
                              Json::Value&& changed)
{
    Json::Value newInput = std::move(newList);
    Json::Value changedInput = std::move(changed);
    action.newFolders = std::move(newInput);
    action.changedFolders = std::move(changedInput);
    for (Json::Value* list : {&action.oldFolders, &action.addedFolders, &action.deletedFolders,
                              &action.updatedFolders}) {
        *list = Json::Value(Json::arrayValue);
    }
    return failedBeforeStore();
}

// Stores the classified new list, or removes the file for an empty one.
// Without the configuration directory there is no file to remove.
bool storeNewList(const IndexFolderAction& action, const ApplyPlan& plan, bool withoutDirectory)
{
    if (plan.file == FileStep::Write) {
        return storeListLocked(action.newFolders) == 0;
    }
    return withoutDirectory || removeListLocked() == 0;
}

// Queues the pairs of runs this apply owes, and with them the bit step
// between the deleted folders' runs and the added ones'. True when it owes
// any.
bool queueOwnSteps(const IndexFolderAction& action, ApplyPlan& plan, OwedQueue& queue)
{
    if (!queueStepsOf(action, plan, queue)) {
        return false;
    }
    queue.bits = true;
    return true;
}

// The list was not stored: the queue goes back to what it was before this
// apply, on file too.
void unqueueOwnSteps(Progress& progress, bool confLockHeld)
{
    OwedQueue& queue = progress.owed.queue;
    queue.truncateTo(progress.sizesBefore);
    queue.bits = progress.bitsBefore;
    if (queue.empty() && !progress.onFileBefore) {
        removeOwedQueue(queue, confLockHeld);
    } else {
        writeOwedQueue(queue, confLockHeld);
    }
}

// The list is stored: whatever fails from here on stays owed, and the
// result is 0 all the same.
ApplyOutcome storedWithWorkOwed(ApplyOutcome outcome)
{
    VELK_LOG(kApplyUnfinished, paths::kOwedQueueFile);
    outcome.workOwed = true;
    return outcome;
}

// Steps 3 and 4: the daemons, every owed step, and the queue brought in line.
ApplyOutcome carryOutAfterStore(Progress& progress, FollowedList& followed, bool withoutDirectory)
{
    ApplyOutcome outcome;
    outcome.result = 0;
    outcome.stored = true;
    signalIndexDaemons();
    OwedQueue& queue = progress.owed.queue;
    queue.bits = true;  // every apply brings the bits in step with the stored list
    carryOutOwedSteps(queue, followed, &outcome.shareBitsChanged, &progress.accountant);
    if (!withoutDirectory) {
        settleOwedQueue(queue, progress.owed.legacyJournal);
    }
    progress.accountant.noteLeftOwed(queue);
    outcome.steps = std::move(progress.accountant.account);
    return queue.empty() ? outcome : storedWithWorkOwed(std::move(outcome));
}

ApplyOutcome runApply(IndexFolderAction& action, Json::Value&& newList, Json::Value&& changed,
                      ApplyPlan& plan, Progress& progress, StoredListSeen* seen)
{
    // A waiting apply waits as long as the one that holds the lock records
    // progress in the queue.
    FileLock applyLock(paths::kApplyLockFile, paths::kOwedQueueFile);
    // An empty list needs no file and no lock where there is no directory
    // to hold them; any other list fails as a failed open below.
    const bool withoutDirectory = applyLock.directoryMissing();
    if (!applyLock.held() && !withoutDirectory) {
        applyLock.logFailure();
        return failedBeforePlan(action, std::move(newList), std::move(changed));
    }
    if (!withoutDirectory) {
        progress.owed = loadOwedWork();
        progress.accountant.noteEarlier(progress.owed.queue);
        if (progress.owed.unreadable) {
            // What it owes cannot be told: dropping it could lose runs.
            return failedBeforePlan(action, std::move(newList), std::move(changed));
        }
    }
    FileLock confLock(paths::kConfLockFile);
    if (!confLock.held() && !withoutDirectory) {
        confLock.logFailure();
        return failedBeforePlan(action, std::move(newList), std::move(changed));
    }
    plan = planApply(action, std::move(newList), std::move(changed), seen);
    if (plan.refusal == PlanRefusal::StoredListUnreadable) {
        logUnreadableList(plan.storedListError);
    }
    logPlanRefusal(plan);
    if (plan.refusal != PlanRefusal::None) {
        return failedBeforeStore();
    }
    if (withoutDirectory && plan.file == FileStep::Write) {
        applyLock.logFailure();
        return failedBeforeStore();
    }
    OwedQueue& queue = progress.owed.queue;
    progress.sizesBefore = queue.sizes();
    progress.bitsBefore = queue.bits;
    progress.onFileBefore = queue.onFile;
    const bool ownRuns = queueOwnSteps(action, plan, queue);
    if (!withoutDirectory && (ownRuns || progress.owed.legacyJournal)) {
        // The queue must survive a power cut before the list may change: a
        // list stored without it would lose the runs it owes.
        if (writeOwedQueue(queue, true, true) != 0) {
            unqueueOwnSteps(progress, true);
            return failedBeforeStore();
        }
        progress.stage = Stage::Queued;
        if (progress.owed.legacyJournal && removeLegacyJournal() == 0) {
            progress.owed.legacyJournal = false;
        }
    }
    if (!storeNewList(action, plan, withoutDirectory)) {
        if (progress.stage == Stage::Queued) {
            unqueueOwnSteps(progress, true);  // nothing is owed for a list that was not stored
        }
        return failedBeforeStore();
    }
    progress.stage = Stage::Stored;
    FollowedList followed;
    followed.trustWhileUnchanged(action.newFolders);
    confLock.release();
    return carryOutAfterStore(progress, followed, withoutDirectory);
}

}  // namespace

ApplyOutcome applyIndexFolders(IndexFolderAction& action, Json::Value&& newList,
                               Json::Value&& changedEntries, ApplyPlan* plan, StoredListSeen* seen)
{
    ApplyPlan ownPlan;
    ApplyPlan& carriedOut = plan != nullptr ? *plan : ownPlan;
    Progress progress;
    // Nothing is thrown past an apply: memory running out, or anything else
    // unexpected, is a failure like the others.
    try {
        ApplyOutcome outcome = runApply(action, std::move(newList), std::move(changedEntries),
                                        carriedOut, progress, seen);
        if (!outcome.stored) {
            // Nothing was carried out; what earlier applies owe stays owed.
            progress.accountant.noteLeftOwed(progress.owed.queue);
            outcome.steps = std::move(progress.accountant.account);
        }
        return outcome;
    } catch (...) {
        if (progress.stage == Stage::Stored) {
            // The list is stored: the queue on file keeps what is owed, and
            // the account tells the steps carried out so far and the rest.
            ApplyOutcome outcome;
            outcome.result = 0;
            outcome.stored = true;
            outcome.steps = progress.accountant.tellCutShort(progress.owed.queue);
            return storedWithWorkOwed(std::move(outcome));
        }
        if (progress.stage == Stage::Queued) {
            try {
                unqueueOwnSteps(progress, false);
            } catch (...) {
            }
        }
        return failedBeforeStore();
    }
}

}  // namespace VELKIndexUtils
