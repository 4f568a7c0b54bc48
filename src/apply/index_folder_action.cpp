// SPDX-License-Identifier: MIT
// The public member functions of IndexFolderAction. Each hands its work to
// the internal function that does it: the apply to its plan and run
// (apply/apply_run.cpp), the classification steps to apply/classification.h,
// the folder checks to folders/, the runs to apply/indexer_runs.h and the
// share bits to apply/share_bits.h.
#include <velk/indexutils.h>

#include "apply/apply_plan.h"
#include "apply/classification.h"
#include "apply/folder_list.h"
#include "apply/indexer_runs.h"
#include "apply/share_bits.h"
#include "folders/folder_state.h"
#include "log/system_log.h"
#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

int IndexFolderAction::onApply(const Json::Value& newList, const Json::Value& changedEntries)
{
    // Copied before either member is assigned: a caller may pass this
    // object's own members. The caller's values stay as they are.
    Json::Value newCopy;
    Json::Value changedCopy;
    try {
        newCopy = newList;
        changedCopy = changedEntries;
    } catch (...) {
        // Memory ran out before anything was read or changed.
        VELK_LOG(kApplySaveFailed);
        return 1;
    }
    return onApply(std::move(newCopy), std::move(changedCopy));
}

int IndexFolderAction::onApply(Json::Value&& newList, Json::Value&& changedEntries)
{
    return applyIndexFolders(*this, std::move(newList), std::move(changedEntries), nullptr).result;
}

void IndexFolderAction::setUpdatedIndexFolders()
{
    classifyChanged(*this);
}

void IndexFolderAction::setDeletedIndexFolders()
{
    classifyDeleted(*this);
}

// Drops the entries of a list whose folders are not existing directories.
void IndexFolderAction::checkFoldersExist(Json::Value& folders)
{
    // Each share is looked up once for the whole list.
    ShareRecordCache shares(FailedLookups::LeaveUnanswered);
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& entry : entriesOf(folders)) {
        if (folderStateOf(entry, shares) == FolderState::Present) {
            kept.append(entry);
        }
    }
    folders = std::move(kept);
}

// Hands the folders of a list to the indexer tool.
void IndexFolderAction::ReindexFolders(Json::Value& folders)
{
    // Each share is looked up once for the whole list; a share the service
    // does not give skips its entries, without a walk of the database.
    ShareRecordCache shares(FailedLookups::LeaveUnanswered);
    visitRunsOfList(folders, shares, startIndexerRun);
}

// Keeps each share's index folder bit in step with the new list.
void IndexFolderAction::ModifyShareStatus()
{
    bringShareBitsInStep(newFolders, nullptr);
}

}  // namespace VELKIndexUtils
