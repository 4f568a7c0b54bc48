/*
 * Brings the index folder bit of the shares in line with a new folder list. One walk of the share
 * database compares the bit of each share that is not fixed with the result of a scan of the list,
 * and a difference leads to a fresh look-up and a store. The walk and the look-ups use separate
 * records, both freed after the walk.
 */
#include "baseline/recomputing_share_status.h"

#include <velk/indexutils.h>

#include "platform/velk_platform.h"
#include "support/reference_classification.h"

namespace baseline {

namespace {

bool holdsEntry(const Json::Value& newFolders, const char* shareName)
{
    for (Json::ArrayIndex i = 0; i < newFolders.size(); ++i) {
        if (VELKIndexUtils::getShareName(newFolders[i]["path"].asString()) == shareName) {
            return true;
        }
    }
    return false;
}

// Fetched afresh right before the store, and only the index folder bit
// changed, so that another writer's change during the walk is kept.
void storeBit(const char* name, bool holds, ShareRecord*& fresh)
{
    // A share that can no longer be fetched is passed over. The record belongs to the caller,
    // which hands it in again for the next share.
    if (VELKShareGet(name, &fresh) != 0 || fresh == nullptr) {
        return;
    }
    if (holds) {
        fresh->status |= SHARE_STATUS_INDEX_FOLDER;
    } else {
        // Clears one bit and leaves the others: 0x21 becomes 0x01.
        fresh->status &= ~SHARE_STATUS_INDEX_FOLDER;
    }
    VELKShareSet(name, fresh, 0);
}

}  // namespace

void modifyShareStatusRecomputing(const Json::Value& newFolders)
{
    ShareDB* db = VELKShareDBOpen();
    if (db == nullptr) {
        return;
    }
    ShareRecord* record = nullptr;
    ShareRecord* fresh = nullptr;
    while (VELKShareDBCursorGet(db, &record) == 0) {
        if (testsupport::isFixedShare(record->name)) {
            continue;
        }
        const bool holds = holdsEntry(newFolders, record->name);
        // The masked status is 0x20 or 0, so it is made a bool before it is compared with holds.
        if (holds != ((record->status & SHARE_STATUS_INDEX_FOLDER) != 0)) {
            storeBit(record->name, holds, fresh);
        }
    }
    VELKShareDBClose(db);
    // Either may be null: fresh stays so when no bit had to change.
    for (ShareRecord* held : {record, fresh}) {
        if (held != nullptr) {
            VELKShareFree(held);
        }
    }
}

}  // namespace baseline
