// The apply command: a real apply through onApply, or a dry run.
#include <iostream>

#include <velk/indexutils.h>

#include "apply_plan.h"
#include "changed_entries.h"
#include "commands.h"
#include "config/fixed_paths.h"
#include "exit_status.h"
#include "input_list.h"
#include "plan_output.h"

namespace indexfolder {

namespace {

// Reads the new list and, if given, a changed list, then either prints what an apply would do or
// has the library carry it out and prints the outcome. Both inputs are loaded before the dry-run
// choice, so a dry run and a real apply work on the same two lists. The exit status tells an
// unusable input apart from an apply that failed.
struct ApplyInputs {
    bool ok = false;
    Json::Value newList;
    Json::Value changed;
};

// Both inputs are read and checked before anything else happens, so a bad
// second file cannot leave the first one half applied.
ApplyInputs readApplyInputs(const Invocation& invocation)
{
    ApplyInputs inputs;
    InputList newList = readInputList(invocation.arguments.at(0));
    if (!newList.ok) {
        reportError(newList.error);
        return inputs;
    }
    inputs.newList = std::move(newList.list);
    if (invocation.arguments.size() > 1) {
        InputList changed = readInputList(invocation.arguments.at(1));
        if (!changed.ok) {
            reportError(changed.error);
            return inputs;
        }
        inputs.changed = std::move(changed.list);
    } else {
        inputs.changed = changedEntriesOf(inputs.newList);
    }
    // Set only once both lists are filled, so each early return above leaves it false and the
    // caller stops before using a half-filled result.
    inputs.ok = true;
    return inputs;
}

void printPlan(const ApplyPlan& plan, bool json)
{
    if (json) {
        std::cout << planJson(plan).toStyledString();
    } else {
        printPlanText(std::cout, plan);
    }
}

}  // namespace

int runApply(const Invocation& invocation)
{
    const ApplyInputs inputs = readApplyInputs(invocation);
    if (!inputs.ok) {
        return kExitUnusable;
    }
    if (invocation.dryRun) {
        printPlan(planDryRun(inputs.newList, inputs.changed), invocation.json);
        return kExitSuccess;
    }

    VELKIndexUtils::IndexFolderAction action;
    const int result = action.onApply(inputs.newList, inputs.changed);
    // The plan is read from the action after onApply, and before the result is tested, so the JSON
    // printed for a failed store still shows the classification.
    ApplyPlan plan = planFromAction(action, inputs.newList, inputs.changed);
    if (result != 0) {
        plan.file = FileOutcome::NotStored;
        reportError(std::string("the list could not be stored in ") +
                    VELKIndexUtils::paths::kConfFile +
                    "; nothing was signalled or reindexed (the system log says why)");
        // In text mode a failure prints the error alone; only JSON gets the plan too, with its
        // file outcome changed to NotStored.
        if (invocation.json) {
            printPlan(plan, true);
        }
        return kExitNegative;
    }
    printPlan(plan, invocation.json);
    return kExitSuccess;
}

}  // namespace indexfolder
