// SPDX-License-Identifier: MIT
// Carrying out the plan of an apply, in its fixed order:
//   1. under the configuration lock (its bounded wait): read the queue of
//      work that earlier applies still owe, read the stored list, classify,
//      queue the runs this apply owes (when it owes any) on file, store the
//      list (or remove the file for an empty list);
//   2. let the configuration lock go, then try the worker role without
//      waiting: signal the daemons either way;
//   3. as the worker, carry out every queued step once (the deleted
//      folders' runs, the share bits following the stored list, the added
//      and the updated folders' runs), taking in what other applies queue
//      meanwhile; or, with another apply working, hand the steps over to it
//      and return at once.
// A step that fails stays queued for a later worker or RecoverIndexFolderApply
// while the rest goes on; nothing owed ever keeps a new list from being
// stored, and no apply ever waits for another's indexer runs. An apply
// interrupted after 1 leaves the queue, and every step of it is harmless to
// repeat.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "apply/apply_plan.h"
#include "apply/indexer_runs.h"
#include "apply/legacy_journal.h"
#include "apply/owed_queue.h"
#include "apply/owed_steps.h"
#include "apply/owed_worker.h"
#include "apply/retry_schedule.h"
#include "apply/unchanged_store.h"
#include "config/conf_file_reader.h"
#include "config/conf_file_writer.h"
#include "daemons/daemon_signals.h"
#include "config/file_lock.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"
#include "posix/held_locks.h"

namespace VELKIndexUtils {

namespace {

// How far an apply got, for what a failure means.
enum class Stage { Nothing, Queued, Stored };

struct Progress {
    Stage stage = Stage::Nothing;
    OwedWork owed;
    // The queue as it was before this apply added its own steps.
    OwedQueue::Checkpoint queueBefore;
    OwnSteps ownSteps;
    // Only for a caller that tells the steps: onApply returns a number, and
    // an account of 100,000 runs would cost more than the lists themselves.
    std::optional<StepAccountant> accountant;
    bool tellBits = false;

    // Ends the account with the steps `queue` still owes, into `outcome`.
    void tellLeftOwed(const OwedQueue& queue, ApplyOutcome& outcome)
    {
        if (accountant) {
            accountant->noteLeftOwed(queue);
            outcome.steps = std::move(accountant->account);
        }
    }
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
// Without the configuration directory there is no file to remove. A file
// that already holds the text is only synced, never rewritten.
bool storeNewList(const IndexFolderAction& action, const ApplyPlan& plan, bool withoutDirectory)
{
    if (plan.file == FileStep::Write) {
        return keepUnchangedList(action.newFolders) || storeListLocked(action.newFolders) == 0;
    }
    return withoutDirectory || removeListLocked() == 0;
}

// Queues the pairs of runs this apply owes, and with them the bit step
// between the deleted folders' runs and the added ones'. True when it owes
// any.
bool queueOwnSteps(const IndexFolderAction& action, ApplyPlan& plan, OwedQueue& queue)
{
    if (!queueStepsOf(action, plan, queue, getpid())) {
        return false;
    }
    queue.addBits(getpid());
    return true;
}

// The list was not stored: the queue goes back to what it was before this
// apply, on file too.
void unqueueOwnSteps(Progress& progress, ConfLock lock)
{
    OwedQueue& queue = progress.owed.queue;
    queue.rollBackTo(progress.queueBefore);
    if (queue.empty() && !progress.queueBefore.wasOnFile()) {
        removeOwedQueue(queue, lock);
    } else {
        writeOwedQueue(queue, lock);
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

ApplyOutcome storedOutcome()
{
    ApplyOutcome outcome;
    outcome.result = 0;
    outcome.stored = true;
    return outcome;
}

// Who holds the worker role, as the kernel's table of locks tells, else as
// the queue's records tell; 0 when neither does.
pid_t workerHolding(const OwedQueue& queue)
{
    const posix::FlockHolding role = posix::flockHolding(paths::kApplyLockFile);
    if (role.state == posix::FlockState::Held && role.holder > 0) {
        return role.holder;
    }
    return queue.worker()          ? queue.worker()->pid
           : queue.unfinishedRun() ? queue.unfinishedRun()->pid
                                   : 0;
}

// Another apply holds the role: it is a live worker, and it takes in this
// apply's steps at its last look under the configuration lock at the
// latest. Only a run of it that has lasted longer than the bounded wait is
// told: long is not hung, but a hung run is never hidden.
ApplyOutcome handOver(const OwedQueue& queue)
{
    ApplyOutcome outcome = storedOutcome();
    outcome.handedOver = true;
    outcome.worker = workerHolding(queue);
    if (queue.unfinishedRun() && scheduleNow() - queue.unfinishedRun()->since > kLockWaitSeconds) {
        outcome.workerRunLong = true;
        return storedWithWorkOwed(std::move(outcome));
    }
    return outcome;
}

// Without the configuration directory there is no queue and no lock: only
// the bits follow the removed list.
ApplyOutcome bitsAloneWithoutDirectory(Progress& progress, FollowedList& followed)
{
    ApplyOutcome outcome = storedOutcome();
    const Json::Value* list = followed.current();
    const bool inStep =
        list != nullptr &&
        bringShareBitsInStep(*list, progress.tellBits ? &outcome.shareBitsChanged : nullptr)
            .inStep();
    if (progress.accountant) {
        const size_t index =
            progress.accountant->started(StepKind::Bits, kStepNotOnFile, std::string());
        progress.accountant->step(index).result = inStep ? StepResult::Done : StepResult::StillOwed;
    }
    if (!inStep) {
        progress.owed.queue.addBits();
    }
    progress.tellLeftOwed(progress.owed.queue, outcome);
    return inStep ? outcome : storedWithWorkOwed(std::move(outcome));
}

// Step 3: the daemons, and every owed step as the worker, or handed over.
ApplyOutcome carryOutAfterStore(Progress& progress, FollowedList& followed, bool withoutDirectory)
{
    signalIndexDaemons();
    OwedQueue& queue = progress.owed.queue;
    if (withoutDirectory) {
        return bitsAloneWithoutDirectory(progress, followed);
    }
    FileLock role = FileLock::tryOnce(paths::kApplyLockFile);
    if (!role.held()) {
        if (role.heldElsewhere()) {
            return handOver(queue);
        }
        role.logFailure();  // no one can carry the steps out now: they stay owed
        ApplyOutcome outcome = storedOutcome();
        progress.tellLeftOwed(queue, outcome);
        return storedWithWorkOwed(std::move(outcome));
    }
    ApplyOutcome outcome = storedOutcome();
    queue.addBits();  // every apply brings the bits in step with the stored list
    WorkerTerms terms;
    terms.ownSteps = progress.ownSteps;
    terms.limitCallerWait = true;
    terms.bitsChanged = progress.tellBits ? &outcome.shareBitsChanged : nullptr;
    terms.accountant = progress.accountant ? &*progress.accountant : nullptr;
    const WorkerEnd end = workAsWorker(queue, followed, role, terms);
    progress.tellLeftOwed(queue, outcome);
    const bool owed = !queue.empty() || end.queueNotSettled;
    return owed ? storedWithWorkOwed(std::move(outcome)) : outcome;
}

ApplyOutcome runApply(IndexFolderAction& action, Json::Value&& newList, Json::Value&& changed,
                      ApplyPlan& plan, Progress& progress, StoredListSeen* seen,
                      const EntryPaths* newPaths)
{
    // A worker role that no one could ever take would leave every step
    // owed for good: such an apply changes nothing (logged).
    const int roleError = FileLock::openable(paths::kApplyLockFile);
    if (roleError != 0 && roleError != ENOENT) {
        return failedBeforePlan(action, std::move(newList), std::move(changed));
    }
    FileLock confLock(paths::kConfLockFile);
    // An empty list needs no file and no lock where there is no directory
    // to hold them; any other list fails as a failed open below.
    const bool withoutDirectory = confLock.directoryMissing();
    if (!confLock.held() && !withoutDirectory) {
        confLock.logFailure();
        return failedBeforePlan(action, std::move(newList), std::move(changed));
    }
    if (!withoutDirectory) {
        progress.owed = loadOwedWork();
        if (progress.accountant) {
            progress.accountant->noteEarlier(progress.owed.queue);
        }
        if (progress.owed.unreadable) {
            // What it owes cannot be told: dropping it could lose runs.
            return failedBeforePlan(action, std::move(newList), std::move(changed));
        }
    }
    plan = planApply(action, std::move(newList), std::move(changed), seen, newPaths);
    if (plan.refusal == PlanRefusal::StoredListUnreadable) {
        logUnreadableList(plan.storedListError);
    }
    logPlanRefusal(plan);
    if (plan.refusal != PlanRefusal::None) {
        return failedBeforeStore();
    }
    if (withoutDirectory && plan.file == FileStep::Write) {
        confLock.logFailure();
        return failedBeforeStore();
    }
    OwedQueue& queue = progress.owed.queue;
    progress.queueBefore = queue.checkpoint();
    plan.forgetPresentFolders();
    const bool ownRuns = queueOwnSteps(action, plan, queue);
    progress.ownSteps = stepsAddedSince(progress.queueBefore.nextId(), queue);
    if (progress.accountant) {
        progress.accountant->noteOwnSteps(action, queue, progress.ownSteps);
    }
    // Nothing more is decided by the plan's folder checks or added to the
    // queue before the worker reads it anew: what only served to queue
    // the steps is freed before the runs start.
    plan.forgetFolderChecks();
    queue.forgetQueuedPaths();
    if (!withoutDirectory && (ownRuns || progress.owed.legacyJournal)) {
        // The queue must survive a power cut before the list may change: a
        // list stored without it would lose the runs it owes.
        if (writeOwedQueue(queue, ConfLock::Held, Durability::Required) != 0) {
            unqueueOwnSteps(progress, ConfLock::Held);
            return failedBeforeStore();
        }
        progress.stage = Stage::Queued;
        if (progress.owed.legacyJournal && removeLegacyJournal() == 0) {
            progress.owed.legacyJournal = false;
        }
    }
    if (!storeNewList(action, plan, withoutDirectory)) {
        if (progress.stage == Stage::Queued) {
            unqueueOwnSteps(progress, ConfLock::Held);  // nothing is owed for a list not stored
        }
        return failedBeforeStore();
    }
    progress.stage = Stage::Stored;
    FollowedList followed;
    followed.trustWhileUnchanged(action.newFolders);
    // The role is tried only once the configuration lock is let go: no one
    // who holds the role ever waits for a store that waits for the role.
    confLock.release();
    return carryOutAfterStore(progress, followed, withoutDirectory);
}

}  // namespace

ApplyOutcome applyIndexFolders(IndexFolderAction& action, Json::Value&& newList,
                               Json::Value&& changedEntries, ApplyPlan* plan, StoredListSeen* seen,
                               ApplyTelling telling, const EntryPaths* newPaths)
{
    ApplyPlan ownPlan;
    ApplyPlan& carriedOut = plan != nullptr ? *plan : ownPlan;
    Progress progress;
    if (telling == ApplyTelling::Everything) {
        progress.accountant.emplace();
        progress.tellBits = true;
    }
    // Nothing is thrown past an apply: memory running out, or anything else
    // unexpected, is a failure like the others.
    try {
        ApplyOutcome outcome = runApply(action, std::move(newList), std::move(changedEntries),
                                        carriedOut, progress, seen, newPaths);
        if (!outcome.stored) {
            // Nothing was carried out; what earlier applies owe stays owed.
            progress.tellLeftOwed(progress.owed.queue, outcome);
        }
        return outcome;
    } catch (...) {
        if (progress.stage == Stage::Stored) {
            // The list is stored: the queue on file keeps what is owed, and
            // the account tells the steps carried out so far and the rest.
            ApplyOutcome outcome;
            outcome.result = 0;
            outcome.stored = true;
            if (progress.accountant) {
                outcome.steps = progress.accountant->tellCutShort(progress.owed.queue);
            }
            return storedWithWorkOwed(std::move(outcome));
        }
        if (progress.stage == Stage::Queued) {
            try {
                unqueueOwnSteps(progress, ConfLock::TakeIt);
            } catch (...) {
            }
        }
        return failedBeforeStore();
    }
}

}  // namespace VELKIndexUtils
