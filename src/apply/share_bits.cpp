// SPDX-License-Identifier: MIT
#include "apply/share_bits.h"

#include <strings.h>

#include <string_view>
#include <unordered_set>

#include "apply/folder_list.h"
#include "log/system_log.h"
#include "path/share_path_views.h"
#include "platform/velk_platform.h"
#include "shares/share_record_slot.h"
#include "shares/share_walk.h"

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
// without a non-empty string "path" hold no share. The views point into the
// list, which stays unchanged during the walk.
std::unordered_set<std::string_view> sharesHoldingEntries(const Json::Value& list)
{
    std::unordered_set<std::string_view> names;
    for (const Json::Value& entry : entriesOf(list)) {
        if (const auto path = identifyingPath(entry)) {
            names.insert(shareNameOf(*path));
        }
    }
    return names;
}

bool hasIndexFolderBit(const ShareRecord& share)
{
    return (share.status & SHARE_STATUS_INDEX_FOLDER) != 0;
}

void logFailedStore(bool set)
{
    const unsigned code = static_cast<unsigned>(DORVUErrGet());
    if (set) {
        VELK_LOG(kShareSetFailedAfterSet, code);
    } else {
        VELK_LOG(kShareSetFailedAfterClear, code);
    }
}

// Fetches the share afresh and stores it with only its index folder bit
// changed. True when the bit is as asked afterwards.
bool storeIndexFolderBit(const char* name, bool set, std::vector<ShareBitChange>* stored)
{
    ShareRecordSlot fresh;
    if (VELKShareGet(name, fresh.address()) != 0 || fresh.get() == nullptr) {
        VELK_LOG(kShareGetFailed, name, static_cast<unsigned>(DORVUErrGet()));
        return false;
    }
    ShareRecord& record = *fresh.get();
    if (hasIndexFolderBit(record) == set) {
        return true;  // another writer got there first
    }
    if (set) {
        record.status |= SHARE_STATUS_INDEX_FOLDER;
    } else {
        record.status &= ~SHARE_STATUS_INDEX_FOLDER;
    }
    if (VELKShareSet(record.name, &record, 0) < 0) {
        logFailedStore(set);
        return false;
    }
    if (stored != nullptr) {
        stored->push_back({record.name, set});
    }
    return true;
}

// Hands every share that is not fixed and whose bit differs to `differs`.
template <typename Visit>
bool visitSharesOutOfStep(const Json::Value& list, Visit differs)
{
    const auto holding = sharesHoldingEntries(list);
    return walkShares([&](ShareRecord& share) {
        if (isFixedShare(share.name)) {
            return;
        }
        const bool wanted = holding.count(share.name) != 0;
        if (hasIndexFolderBit(share) != wanted) {
            differs(share, wanted);
        }
    });
}

}  // namespace

ShareBitsResult bringShareBitsInStep(const Json::Value& list, std::vector<ShareBitChange>* stored)
{
    ShareBitsResult result;
    std::vector<ShareBitChange> changes;
    result.walked = shareBitsOutOfStep(list, changes);
    for (const ShareBitChange& change : changes) {
        if (!storeIndexFolderBit(change.share.c_str(), change.set, stored)) {
            result.failed.push_back(change.share);
        }
    }
    return result;
}

bool shareBitsOutOfStep(const Json::Value& list, std::vector<ShareBitChange>& changes)
{
    changes.clear();
    return visitSharesOutOfStep(list, [&](const ShareRecord& share, bool wanted) {
        changes.push_back({share.name, wanted});
    });
}

}  // namespace VELKIndexUtils
