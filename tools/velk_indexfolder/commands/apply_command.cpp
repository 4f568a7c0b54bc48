// SPDX-License-Identifier: MIT
// apply: a real apply through the library, or a dry run of it; either way
// the report prints the plan that the library computed.
#include <cstring>

#include <velk/indexutils.h>

#include "command_interface/velk_command_interface.h"
#include "output/apply_report.h"
#include "commands/changed_entries.h"
#include "commands.h"
#include "exit_status.h"
#include "input/input_list.h"
#include "output/json_stream.h"
#include "output/messages.h"
#include "output/progress_line.h"
#include "output/standard_streams.h"
#include "stored_file/stored_file_health.h"
#include "stored_file/stored_read.h"

namespace indexfolder {

namespace {

using VELKIndexUtils::ApplyPlan;
using VELKIndexUtils::IndexFolderAction;

struct ApplyInputs {
    std::string newText;  // until the stored file was read
    Json::Value newList;
    // Its entries' paths, taken once by the list rules: the changed entries
    // and the apply's folder checks and classification read them here.
    VELKIndexUtils::EntryPaths newPaths;
    Json::Value changed;
    bool changedGiven = false;
    // The command's read of the stored file, which the library takes over
    // when the file is unchanged under its lock.
    VELKIndexUtils::StoredListSeen stored;
    // What the apply, or its dry run, made of the lists.
    IndexFolderAction action;
    ApplyPlan plan;
};

bool reportProblems(const InputList& input)
{
    for (const std::string& problem : input.problems) {
        reportError(problem);
    }
    return input.ok;
}

// Both inputs are read and checked before anything else happens, so that a
// bad second file cannot leave the first one half applied.
bool readApplyInputs(const Invocation& invocation, ApplyInputs& inputs)
{
    InputList newList = readInputList(invocation.arguments.at(0), invocation.maxInputBytes);
    if (!reportProblems(newList)) {
        return false;
    }
    if (invocation.arguments.size() > 1) {
        InputList changed = readInputList(invocation.arguments.at(1), invocation.maxInputBytes,
                                          InputShape::ListOrEntry);
        if (changed.ok) {
            addProblems(changed, changedEntriesNotInNew(changed.list, newList.paths, newList.name));
        }
        if (!reportProblems(changed)) {
            return false;
        }
        inputs.changed = std::move(changed.list);
        inputs.changedGiven = true;
    }
    inputs.newText = std::move(newList.text);
    inputs.newList = std::move(newList.list);
    inputs.newPaths = std::move(newList.paths);
    return true;
}

// An apply classifies against the stored list: over a damaged or unreadable
// one, stored entries would count as added and deletions would be missed.
// Without a CHANGED file the changed entries are found from the same read.
bool storedListUsable(const Invocation& invocation, ApplyInputs& inputs)
{
    StoredReadOfApply beside = readStoredFileBeside(inputs.newText);
    std::string().swap(inputs.newText);
    StoredRead& read = beside.read;
    const StoredFileHealth& health = read.health;
    if (!inputs.changedGiven && beside.sameAsNew) {
        inputs.changed = changedEntriesOfUnchanged(inputs.newList, inputs.newPaths);
    } else if (!inputs.changedGiven && (health.trustworthy() || invocation.has(Option::Force))) {
        inputs.changed = changedEntriesOf(inputs.newList, inputs.newPaths, read.list);
    }
    if (health.trustworthy()) {
        if (health.state == StoredFileHealth::State::Healthy) {
            inputs.stored.text = std::move(read.text);
            inputs.stored.list = std::move(read.list);
            inputs.stored.isNewList = beside.sameAsNew;
        }
        return true;
    }
    if (invocation.has(Option::Force)) {
        reportWarning(health.message() + "; applying over it (--force)");
        return true;
    }
    reportError(health.message());
    // The library itself refuses a file it cannot read, --force or not.
    const bool forceWouldApply = health.state == StoredFileHealth::State::Damaged;
    reportError(
        std::string("refusing to apply over it: added, deleted and updated entries would be told "
                    "wrong; nothing was changed") +
        (forceWouldApply ? " (--force applies anyway)" : ""));
    return false;
}

// The library does nothing at all when it cannot tell what is there: the
// apply failed, and nothing was changed.
int refused(const ApplyPlan& plan)
{
    switch (plan.refusal) {
        case VELKIndexUtils::PlanRefusal::ShareServiceUnusable:
            reportError(
                "the share database cannot be opened, so whether a share exists cannot be "
                "told; nothing was changed");
            break;
        case VELKIndexUtils::PlanRefusal::StoredListUnreadable:
            reportError(std::string(VELKIndexUtils::paths::kConfFile) +
                        ": the stored list cannot be read (" + std::strerror(plan.storedListError) +
                        "), so what an apply deletes cannot be told; nothing was changed");
            break;
        case VELKIndexUtils::PlanRefusal::FolderUncheckable:
            reportError(plan.uncheckable->path + ": the folder cannot be checked now (" +
                        VELKIndexUtils::describe(plan.uncheckable->failure) +
                        "); nothing was changed, try again later");
            break;
        default: reportError("the library refused the lists; nothing was changed"); break;
    }
    return kExitNegative;
}

int printReport(const Invocation& invocation, const ApplyReport& report, int status)
{
    if (invocation.has(Option::Quiet)) {
        return status;
    }
    if (invocation.has(Option::Json)) {
        JsonStream json(&writeStandardOutput);
        writeApplyReportJson(report, json);
        return json.finish() ? status : kExitFailure;
    }
    return writeApplyReportText(report, &writeStandardOutput) ? status : kExitFailure;
}

// What a dry run foresees at the place of the owed work; false when the
// apply would fail because of it.
bool foreseeable(const VELKIndexUtils::OwedForesight& foresight)
{
    if (foresight.unreadableError != 0) {
        reportError("the apply would fail: the work that earlier applies owe (" +
                    std::string(foresight.unreadableFile) +
                    ") cannot be read now: " + std::strerror(foresight.unreadableError));
        return false;
    }
    if (foresight.wouldSetAside) {
        reportWarning(std::string(VELKIndexUtils::paths::kOwedQueueFile) +
                      " is not a queue of owed work: the apply would set it aside and owe "
                      "nothing of it");
    }
    if (foresight.journalSetAside) {
        reportWarning(std::string(VELKIndexUtils::paths::kJournalFile) +
                      " is not a journal of owed work: the apply would set it aside; the "
                      "folders it owed are unknown");
    }
    return true;
}

// Folders given up in this apply (487: their runs failed for days): told on
// standard error, since their runs are owed no more and a script must hear
// of it. True when there was one.
bool reportFoldersGivenUp(const VELKIndexUtils::StepAccount& steps, const IndexFolderAction& action)
{
    bool any = false;
    for (const VELKIndexUtils::AccountedStep& step : steps.carriedOut) {
        if (step.result == VELKIndexUtils::StepResult::GivenUp) {
            reportError("the indexer runs of " + std::string(steps.pathOf(step, action)) +
                        " were given up: they failed for three days and at least three times "
                        "(the system log says why); apply its entry again to reindex it");
            any = true;
        }
    }
    return any;
}

// The report could not be written, but the list is stored: standard error
// says so, and what is still owed, for a script that reads only the status.
void reportStoredWithoutReport(const VELKIndexUtils::ApplyOutcome& outcome,
                               const IndexFolderAction& action)
{
    const std::string made = std::string("the report was not written, but the change was made: ") +
                             "the list is stored in " + VELKIndexUtils::paths::kConfFile;
    if (!outcome.workOwed) {
        reportError(made + " and nothing is owed");
        return;
    }
    const std::vector<VELKIndexUtils::AccountedStep>& owed = outcome.steps.leftOwed;
    reportError(made + "; still owed, for the next apply or 'velk-indexfolder recover' (" +
                (owed.empty() ? std::string("see ") + VELKIndexUtils::paths::kOwedQueueFile
                              : std::to_string(owed.size())) +
                "):");
    for (const VELKIndexUtils::AccountedStep& step : owed) {
        writeStandardError(
            "  " + withControlsEscaped(stepLabel(step, outcome.steps.pathOf(step, action))) + "\n");
    }
}

int dryRun(const Invocation& invocation, ApplyInputs& inputs)
{
    IndexFolderAction& action = inputs.action;
    ApplyPlan& plan = inputs.plan;
    plan = VELKIndexUtils::planApply(action, std::move(inputs.newList), std::move(inputs.changed),
                                     &inputs.stored, &inputs.newPaths);
    if (plan.refusal != VELKIndexUtils::PlanRefusal::None) {
        return refused(plan);
    }
    ApplyReport report;
    report.dryRun = true;
    report.plan = &plan;
    report.action = &action;
    const VELKIndexUtils::OwedForesight foresight = VELKIndexUtils::foreseeOwedSteps(action, plan);
    // An apply that would fail carries out no step: the dry run tells none.
    report.stored = foreseeable(foresight);
    if (report.stored) {
        const VELKIndexUtils::StoreAccess access =
            VELKIndexUtils::storeAccessError(foresight.wouldSetAside);
        report.storeError = access.error;
        if (access.error != 0) {
            reportError(std::string("the apply would fail: ") + access.file +
                        " cannot be stored now: " + std::strerror(access.error));
            report.stored = false;
        }
    }
    if (report.stored) {
        report.steps = &foresight.account;
        if (!VELKIndexUtils::shareBitsOutOfStep(action.newFolders, report.shareBits)) {
            reportWarning("the share database cannot be opened: the share bits cannot be foreseen");
        }
    }
    return printReport(invocation, report, report.stored ? kExitSuccess : kExitNegative);
}

int realApply(const Invocation& invocation, ApplyInputs& inputs)
{
    IndexFolderAction& action = inputs.action;
    ApplyPlan& plan = inputs.plan;
    ProgressLine progress(invocation.has(Option::Quiet));
    const VELKIndexUtils::ApplyOutcome outcome = VELKIndexUtils::applyIndexFolders(
        action, std::move(inputs.newList), std::move(inputs.changed), &plan, &inputs.stored,
        VELKIndexUtils::ApplyTelling::Everything, &inputs.newPaths);
    progress.end();
    if (plan.refusal != VELKIndexUtils::PlanRefusal::None) {
        return refused(plan);
    }
    ApplyReport report;
    report.plan = &plan;
    report.action = &action;
    report.stored = outcome.stored;
    report.workOwed = outcome.workOwed;
    report.shareBits = outcome.shareBitsChanged;
    report.steps = &outcome.steps;
    report.handedOver = outcome.handedOver;
    report.workerPid = outcome.worker;
    if (!outcome.stored) {
        reportError(std::string("the list could not be stored in ") +
                    VELKIndexUtils::paths::kConfFile + "; nothing was signalled or reindexed");
        // A person reads the reason above; a script still gets the report.
        return invocation.has(Option::Json) ? printReport(invocation, report, kExitNegative)
                                            : kExitNegative;
    }
    if (outcome.workerRunLong) {
        reportError(
            "the list was stored and its steps were handed to the running apply, whose "
            "current indexer run has lasted longer than " +
            std::to_string(VELKIndexUtils::kLockWaitSeconds) +
            " s: it may hang ('velk-indexfolder check' shows it)");
    } else if (outcome.workOwed) {
        reportError(
            "the list was stored, but some of its work is still owed; the next apply or "
            "'velk-indexfolder recover' does it (the system log says what failed)");
    }
    const bool givenUp = reportFoldersGivenUp(outcome.steps, action);
    const int status = printReport(
        invocation, report, outcome.workOwed || givenUp ? kExitStoredWorkOwed : kExitSuccess);
    if (status == kExitFailure) {
        reportStoredWithoutReport(outcome, action);
    }
    return status;
}

}  // namespace

int runApply(const Invocation& invocation)
{
    // Left to the exit, which frees the lists of 100,000 entries at once:
    // freed entry by entry they cost more than the report does. Held by a
    // static, so it is no leak.
    static ApplyInputs* const leftToExit = new ApplyInputs();
    ApplyInputs& inputs = *leftToExit;
    if (!readApplyInputs(invocation, inputs) || !storedListUsable(invocation, inputs)) {
        return kExitUnusable;
    }
    return invocation.has(Option::DryRun) ? dryRun(invocation, inputs)
                                          : realApply(invocation, inputs);
}

}  // namespace indexfolder
