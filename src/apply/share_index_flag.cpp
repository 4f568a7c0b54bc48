// Keeping each share's index folder bit in step with the new list.
#include <strings.h>

#include <string_view>
#include <unordered_set>

#include <velk/indexutils.h>

#include "apply/folder_list.h"
#include "shares/share_record_slot.h"
#include "path/share_path_views.h"
#include "log/system_log.h"
#include "platform/velk_platform.h"

namespace VELKIndexUtils {

namespace {

// The media shares and the home folders keep their bit as it is.
bool isFixedShare(const char* name)
{
    for (const char* fixed : {"photo", "music", "video", "homes"}) {
        if (strcasecmp(name, fixed) == 0) {
            return true;
        }
    }
    return false;
}

// The names of the shares that hold at least one entry of the list. Entries
// without a non-empty string "path" hold no share.
// The views point into the list, which stays unchanged during the walk.
std::unordered_set<std::string_view> sharesHoldingEntries(const Json::Value& folders)
{
    std::unordered_set<std::string_view> names;
    for (const Json::Value& entry : entriesOf(folders)) {
        if (const auto path = identifyingPath(entry)) {
            names.insert(shareNameOf(*path));
        }
    }
    return names;
}

void storeIndexFolderBit(ShareRecord& record, bool holdsEntry)
{
    const bool bitSet = (record.status & SHARE_STATUS_INDEX_FOLDER) != 0;
    if (holdsEntry == bitSet) {
        return;  // stored only when the bit changes
    }
    if (holdsEntry) {
        record.status |= SHARE_STATUS_INDEX_FOLDER;
    } else {
        record.status &= ~SHARE_STATUS_INDEX_FOLDER;
    }
    if (VELKShareSet(record.name, &record, 0) >= 0) {
        return;
    }
    const unsigned code = static_cast<unsigned>(DORVUErrGet());
    if (holdsEntry) {
        VELK_LOG(kShareSetFailedAfterSet, code);
    } else {
        VELK_LOG(kShareSetFailedAfterClear, code);
    }
}

// Closes the share database when it goes out of scope.
class ShareDatabase {
public:
    ShareDatabase() : db_(VELKShareDBOpen()) {}
    ~ShareDatabase()
    {
        if (db_ != nullptr) {
            VELKShareDBClose(db_);
        }
    }
    ShareDatabase(const ShareDatabase&) = delete;
    ShareDatabase& operator=(const ShareDatabase&) = delete;

    ShareDB* handle() const { return db_; }

private:
    ShareDB* db_;
};

}  // namespace

void IndexFolderAction::ModifyShareStatus()
{
    const auto holdingShares = sharesHoldingEntries(newFolders);
    // Declared before the database so that the database is closed first and
    // the last record of the walk released after it.
    ShareRecordSlot record;
    ShareDatabase db;
    if (db.handle() == nullptr) {
        VELK_LOG(kShareDBOpenFailed, static_cast<unsigned>(DORVUErrGet()));
        return;
    }
    while (VELKShareDBCursorGet(db.handle(), record.address()) == 0) {
        ShareRecord* share = record.get();
        if (share == nullptr || share->name == nullptr || isFixedShare(share->name)) {
            continue;
        }
        storeIndexFolderBit(*share, holdingShares.count(share->name) != 0);
    }
}

}  // namespace VELKIndexUtils
