// SPDX-License-Identifier: MIT
#include "platform/host/share_records.h"

#include <cstdlib>
#include <cstring>

#include "platform/host/platform_export.h"

namespace velkhost {

ShareRecord* newShareRecord(const StoredShare& share)
{
    auto* record = static_cast<ShareRecord*>(calloc(1, sizeof(ShareRecord)));
    if (record == nullptr) {
        return nullptr;
    }
    record->name = strdup(share.name.c_str());
    record->location = strdup(share.location.c_str());
    record->status = share.status;
    // Both copies are tried before either is checked, so each field is either null or a copy this
    // record owns; VELKShareFree handles both, since free ignores null.
    if (record->name == nullptr || record->location == nullptr) {
        VELKShareFree(record);
        return nullptr;
    }
    return record;
}

// next must not be the record already in *slot: that one is freed first, and the slot would be
// left pointing at freed memory.
void replaceRecord(ShareRecord** slot, ShareRecord* next)
{
    if (*slot != nullptr) {
        VELKShareFree(*slot);
    }
    *slot = next;
}

}  // namespace velkhost

extern "C" VELK_PLATFORM_EXPORT void VELKShareFree(ShareRecord* record)
{
    if (record == nullptr) {
        return;
    }
    free(record->name);
    free(record->location);
    free(record);
}
