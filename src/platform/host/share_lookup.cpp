// SPDX-License-Identifier: MIT
// Look-up and store of one share by name.
//
// VELKShareGet releases a record that the pointer holds from an earlier call
// and, on success, sets the pointer to a new record; on failure it leaves the
// pointer null. VELKShareSet stores the record's location and status under
// the given name; the share must already exist. Its third argument is
// ignored.
#include <cerrno>
#include <new>
#include <string>

#include "platform/host/last_error.h"
#include "platform/host/platform_export.h"
#include "platform/host/share_database.h"
#include "platform/host/share_records.h"

namespace velkhost {

namespace {

int getShare(const char* name, ShareRecord** record)
{
    if (record == nullptr) {
        return failWith(EINVAL);
    }
    if (name == nullptr) {
        replaceRecord(record, nullptr);
        return failWith(EINVAL);
    }
    // The name may live in the record that is about to be released.
    const std::string shareName = name;
    StoredShare share;
    if (const int error = findShare(shareName, share)) {
        replaceRecord(record, nullptr);
        return failWith(error);
    }
    ShareRecord* fresh = newShareRecord(share);
    replaceRecord(record, fresh);
    return fresh != nullptr ? 0 : failWith(ENOMEM);
}

int setShare(const char* name, const ShareRecord* record)
{
    if (name == nullptr || record == nullptr || record->location == nullptr) {
        return failWith(EINVAL);
    }
    StoredShare changed;
    changed.name = name;
    changed.location = record->location;
    changed.status = record->status;
    const int error = storeShare(changed);
    return error == 0 ? 0 : failWith(error);
}

}  // namespace

}  // namespace velkhost

extern "C" {

VELK_PLATFORM_EXPORT int VELKShareGet(const char* name, ShareRecord** record)
{
    try {
        return velkhost::getShare(name, record);
    } catch (const std::bad_alloc&) {
        return velkhost::failWith(ENOMEM);
    }
}

VELK_PLATFORM_EXPORT int VELKShareSet(const char* name, ShareRecord* record, int /*flags*/)
{
    try {
        return velkhost::setShare(name, record);
    } catch (const std::bad_alloc&) {
        return velkhost::failWith(ENOMEM);
    }
}

}  // extern "C"
