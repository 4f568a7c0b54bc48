// SPDX-License-Identifier: MIT
// Share records handed to callers: one malloc'd ShareRecord with its own
// copies of the name and location, released with VELKShareFree.
#ifndef VELK_HOST_SHARE_RECORDS_H
#define VELK_HOST_SHARE_RECORDS_H

#include "platform/host/share_database.h"
#include "platform/velk_platform.h"

namespace velkhost {

// A new record of the share; null when memory runs out.
ShareRecord* newShareRecord(const StoredShare& share);

// Releases the record that *slot holds, if any, and stores next in its place:
// a pointer that comes in holding a record of an earlier call never leaks.
void replaceRecord(ShareRecord** slot, ShareRecord* next);

}  // namespace velkhost

#endif  // VELK_HOST_SHARE_RECORDS_H
