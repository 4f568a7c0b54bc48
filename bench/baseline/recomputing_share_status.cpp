#include "baseline/recomputing_share_status.h"

#include <strings.h>

#include <velk/indexutils.h>

#include "platform/velk_platform.h"

namespace baseline {

namespace {

bool isFixedShare(const char* name)
{
    for (const char* fixed : {"photo", "music", "video", "homes"}) {
        if (strcasecmp(name, fixed) == 0) {
            return true;
        }
    }
    return false;
}

bool holdsEntry(const Json::Value& newFolders, const char* shareName)
{
    for (Json::ArrayIndex i = 0; i < newFolders.size(); ++i) {
        if (VELKIndexUtils::getShareName(newFolders[i]["path"].asString()) == shareName) {
            return true;
        }
    }
    return false;
}

}  // namespace

void modifyShareStatusRecomputing(const Json::Value& newFolders)
{
    ShareDB* db = VELKShareDBOpen();
    if (db == nullptr) {
        return;
    }
    ShareRecord* record = nullptr;
    while (VELKShareDBCursorGet(db, &record) == 0) {
        if (isFixedShare(record->name)) {
            continue;
        }
        const bool holds = holdsEntry(newFolders, record->name);
        const bool bitSet = (record->status & SHARE_STATUS_INDEX_FOLDER) != 0;
        if (holds == bitSet) {
            continue;
        }
        record->status ^= SHARE_STATUS_INDEX_FOLDER;
        VELKShareSet(record->name, record, 0);
    }
    VELKShareDBClose(db);
    if (record != nullptr) {
        VELKShareFree(record);
    }
}

}  // namespace baseline
