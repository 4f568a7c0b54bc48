// SPDX-License-Identifier: MIT
// Owner of the share record pointer that VELKShareGet and
// VELKShareDBCursorGet fill. Internal: not exported.
#ifndef VELK_SHARE_RECORD_SLOT_H
#define VELK_SHARE_RECORD_SLOT_H

#include "platform/velk_platform.h"

namespace VELKIndexUtils {

// Starts null. The share service reuses or releases what the slot holds when
// it is handed the slot again; whatever it holds last is released here, also
// after a look-up that failed but set the pointer.
class ShareRecordSlot {
public:
    ShareRecordSlot() = default;
    ~ShareRecordSlot()
    {
        if (record_ != nullptr) {
            VELKShareFree(record_);
        }
    }
    ShareRecordSlot(const ShareRecordSlot&) = delete;
    ShareRecordSlot& operator=(const ShareRecordSlot&) = delete;

    ShareRecord** address() { return &record_; }
    ShareRecord* get() const { return record_; }

private:
    ShareRecord* record_ = nullptr;
};

}  // namespace VELKIndexUtils

#endif  // VELK_SHARE_RECORD_SLOT_H
