// SPDX-License-Identifier: MIT
#include "shares/share_walk.h"

#include "log/system_log.h"
#include "shares/share_record_slot.h"

namespace VELKIndexUtils {

namespace {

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

bool walkShareRecords(const std::function<void(ShareRecord& record)>& visit, WalkLog log,
                      int* openError)
{
    // Declared before the database so that the database is closed first and
    // the last record of the walk released after it.
    ShareRecordSlot record;
    ShareDatabase db;
    if (db.handle() == nullptr) {
        const int code = DORVUErrGet();
        if (openError != nullptr) {
            *openError = code;
        }
        if (log == WalkLog::FailedOpen) {
            VELK_LOG(kShareDBOpenFailed, static_cast<unsigned>(code));
        }
        return false;
    }
    // The end of the walk and a failed step look alike: both end it.
    while (VELKShareDBCursorGet(db.handle(), record.address()) == 0) {
        if (record.get() != nullptr) {
            visit(*record.get());
        }
    }
    return true;
}

bool walkShares(const std::function<void(ShareRecord& share)>& visit)
{
    return walkShareRecords(
        [&visit](ShareRecord& share) {
            if (share.name != nullptr) {
                visit(share);
            }
        },
        WalkLog::FailedOpen);
}

}  // namespace VELKIndexUtils
