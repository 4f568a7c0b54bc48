// SPDX-License-Identifier: MIT
// The walk over the share database. VELKShareDBOpen takes a snapshot of the
// whole database, so stores made while the walk goes on neither disturb it nor
// show in it. VELKShareDBOpen fails (null, code ENOENT) when the database file
// is missing; an empty file gives a walk that ends at once.
//
// VELKShareDBCursorGet returns 0 with the next share's record in *record
// (releasing the record it held), 1 when the walk is over (leaving *record as
// it was, for the caller to release), and -1 with a code on failure.
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "platform/host/last_error.h"
#include "platform/host/platform_export.h"
#include "platform/host/share_database.h"
#include "platform/host/share_records.h"

struct ShareDB {
    std::vector<velkhost::StoredShare> shares;
    size_t next = 0;
};

namespace velkhost {

namespace {

constexpr int kWalkOver = 1;

ShareDB* openWalk()
{
    auto db = std::make_unique<ShareDB>();
    if (const int error = loadShares(db->shares)) {
        failWith(error);
        return nullptr;
    }
    return db.release();
}

int stepWalk(ShareDB* db, ShareRecord** record)
{
    if (db == nullptr) {
        return failWith(EBADF);
    }
    if (record == nullptr) {
        return failWith(EINVAL);
    }
    if (db->next >= db->shares.size()) {
        return kWalkOver;
    }
    ShareRecord* fresh = newShareRecord(db->shares[db->next]);
    if (fresh == nullptr) {
        return failWith(ENOMEM);
    }
    ++db->next;
    replaceRecord(record, fresh);
    return 0;
}

}  // namespace

}  // namespace velkhost

extern "C" {

VELK_PLATFORM_EXPORT ShareDB* VELKShareDBOpen(void)
{
    try {
        return velkhost::openWalk();
    } catch (const std::bad_alloc&) {
        velkhost::failWith(ENOMEM);
        return nullptr;
    }
}

VELK_PLATFORM_EXPORT int VELKShareDBCursorGet(ShareDB* db, ShareRecord** record)
{
    return velkhost::stepWalk(db, record);
}

VELK_PLATFORM_EXPORT void VELKShareDBClose(ShareDB* db)
{
    delete db;
}

}  // extern "C"
