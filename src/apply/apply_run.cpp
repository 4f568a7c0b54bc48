// Carrying out the plan of an apply, in its fixed order:
//   1. take the apply lock; finish what an interrupted apply still owes;
//   2. under the configuration lock: read the stored list, classify, record
//      the runs this apply will owe in the journal (when it owes any), store
//      the list (or remove the file for an empty list);
//   3. signal the daemons; reindex the deleted folders; bring every share's
//      index folder bit in step with the list; reindex the added and the
//      updated folders;
//   4. remove the journal.
// An apply interrupted after 2 leaves the journal, and the next apply (or
// RecoverIndexFolderApply) does the owed work again; every step of it is
// harmless to repeat.
#include <cstring>

#include "apply/apply_journal.h"
#include "apply/apply_plan.h"
#include "apply/apply_recovery.h"
#include "apply/share_bits.h"
#include "config/conf_file_reader.h"
#include "config/conf_file_writer.h"
#include "config/daemon_signals.h"
#include "config/file_lock.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"

namespace VELKIndexUtils {

namespace {

// How far an apply got, for what a failure means.
enum class Stage { Nothing, JournalWritten, Stored };

struct Progress {
    Stage stage = Stage::Nothing;
    bool journaled = false;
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

// The share bits could not all follow an apply that owed no run: each
// failure is logged already, and nothing else is owed.
ApplyOutcome bitsOwed(ApplyOutcome outcome)
{
    outcome.result = 1;
    return outcome;
}

ApplyOutcome unfinishedAfterStore(ApplyOutcome outcome)
{
    VELK_LOG(kApplyUnfinished, paths::kJournalFile);
    outcome.result = 1;
    outcome.workOwed = true;
    return outcome;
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

// Step 3: the daemons, the runs and the share bits. False when the share bits
// could not all be brought in step or some runs could not be told.
bool reindexAndFollow(const IndexFolderAction& action, ApplyPlan& plan, ApplyOutcome& outcome)
{
    signalIndexDaemons();
    bool shareBitsInStep = false;
    const bool runsTold = plan.visitSteps(action, startIndexerRun, [&] {
        shareBitsInStep = bringShareBitsInStep(action.newFolders, &outcome.shareBitsChanged);
    });
    return runsTold && shareBitsInStep;
}

ApplyOutcome runApply(IndexFolderAction& action, Json::Value&& newList, Json::Value&& changed,
                      ApplyPlan& plan, Progress& progress)
{
    FileLock applyLock(paths::kApplyLockFile);
    // An empty list needs no file and no lock where there is no directory
    // to hold them; any other list fails as a failed open below.
    const bool withoutDirectory = applyLock.directoryMissing();
    if (!applyLock.held() && !withoutDirectory) {
        applyLock.logFailure();
        return failedBeforePlan(action, std::move(newList), std::move(changed));
    }
    if (!withoutDirectory && journalPresent() && !finishOwedWork()) {
        return failedBeforePlan(action, std::move(newList), std::move(changed));
    }
    FileLock confLock(paths::kConfLockFile);
    if (!confLock.held() && !withoutDirectory) {
        confLock.logFailure();
        return failedBeforePlan(action, std::move(newList), std::move(changed));
    }
    plan = planApply(action, std::move(newList), std::move(changed));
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
    const bool journaled = !withoutDirectory && owesRuns(action);
    if (journaled) {
        if (writeJournal(action) != 0) {
            return failedBeforeStore();
        }
        progress = {Stage::JournalWritten, true};
    }
    if (!storeNewList(action, plan, withoutDirectory)) {
        if (journaled) {
            removeJournal();  // nothing is owed for a list that was not stored
        }
        return failedBeforeStore();
    }
    progress.stage = Stage::Stored;
    confLock.release();

    ApplyOutcome outcome;
    outcome.stored = true;
    if (!reindexAndFollow(action, plan, outcome)) {
        // Without a journal, the share bits are what is owed: the next apply
        // or a recovery brings them in step.
        return journaled ? unfinishedAfterStore(outcome) : bitsOwed(outcome);
    }
    if (journaled && removeJournal() != 0) {
        return unfinishedAfterStore(outcome);
    }
    outcome.result = 0;
    return outcome;
}

}  // namespace

ApplyOutcome applyIndexFolders(IndexFolderAction& action, Json::Value&& newList,
                               Json::Value&& changedEntries, ApplyPlan* plan)
{
    ApplyPlan ownPlan;
    ApplyPlan& carriedOut = plan != nullptr ? *plan : ownPlan;
    Progress progress;
    // Nothing is thrown past an apply: memory running out, or anything else
    // unexpected, is a failure like the others.
    try {
        return runApply(action, std::move(newList), std::move(changedEntries), carriedOut,
                        progress);
    } catch (...) {
        ApplyOutcome outcome;
        if (progress.stage == Stage::Stored) {
            outcome.stored = true;
            return progress.journaled ? unfinishedAfterStore(outcome) : bitsOwed(outcome);
        }
        if (progress.journaled) {
            removeJournal();
        }
        return failedBeforeStore();
    }
}

}  // namespace VELKIndexUtils
