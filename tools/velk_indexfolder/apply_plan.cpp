/*
 * Works out what an apply makes of a new list, without storing it. planDryRun puts copies of the
 * caller's lists and the stored list into an action, lets the library filter and then classify
 * them, and adds the indexer runs. planFromAction turns a classified action into a plan. It needs
 * the caller's lists as well, since dropped entries show up only by comparison with the filtered
 * ones.
 */
#include "apply_plan.h"

namespace indexfolder {

namespace {

Json::ArrayIndex sizeOf(const Json::Value& list)
{
    return list.isArray() ? list.size() : 0;
}

bool holds(const Json::Value& list, const Json::Value& entry)
{
    for (Json::ArrayIndex i = 0; i < sizeOf(list); ++i) {
        if (list[i] == entry) {
            return true;
        }
    }
    return false;
}

// The filter keeps entries in order and unchanged, so the kept list is a
// subsequence of the input: whatever it skips was dropped.
void appendDropped(Json::Value& dropped, const Json::Value& input, const Json::Value& kept)
{
    Json::ArrayIndex next = 0;
    for (Json::ArrayIndex i = 0; i < sizeOf(input); ++i) {
        // Input [a, b, b, c] against kept [a, c] drops b, and only once, because holds() finds it
        // in the dropped list the second time.
        if (next < sizeOf(kept) && kept[next] == input[i]) {
            ++next;
        } else if (!holds(dropped, input[i])) {
            dropped.append(input[i]);
        }
    }
}

Json::Value asList(const Json::Value& value)
{
    return value.isArray() ? value : Json::Value(Json::arrayValue);
}

}  // namespace

ApplyPlan planFromAction(const VELKIndexUtils::IndexFolderAction& action,
                         const Json::Value& newList, const Json::Value& changedEntries)
{
    ApplyPlan plan;
    appendDropped(plan.dropped, newList, action.newFolders);
    appendDropped(plan.dropped, changedEntries, action.changedFolders);
    plan.added = asList(action.addedFolders);
    plan.deleted = asList(action.deletedFolders);
    plan.updated = asList(action.updatedFolders);
    // A list whose entries were all dropped counts the same as an empty one.
    plan.file = sizeOf(action.newFolders) == 0 ? FileOutcome::Removed : FileOutcome::Written;
    plan.shareBitsUpdated = !plan.added.empty() || !plan.deleted.empty();
    return plan;
}

ApplyPlan planDryRun(const Json::Value& newList, const Json::Value& changedEntries)
{
    VELKIndexUtils::IndexFolderAction action;
    action.newFolders = newList;
    action.changedFolders = changedEntries;
    action.oldFolders = VELKIndexUtils::IndexFolderConfOpen();
    // The filter works on the action's copies; newList and changedEntries stay as given for
    // planFromAction to compare.
    action.checkFoldersExist(action.newFolders);
    action.checkFoldersExist(action.changedFolders);
    action.setUpdatedIndexFolders();
    action.setDeletedIndexFolders();

    ApplyPlan plan = planFromAction(action, newList, changedEntries);
    plan.dryRun = true;
    plan.indexerRuns = indexerRunsOfApply(plan.deleted, plan.added, plan.updated);
    return plan;
}

}  // namespace indexfolder
