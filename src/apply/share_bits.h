// Keeping each share's index folder bit (0x20 of its status word) in step
// with an index folder list: set on every share that holds an entry of the
// list, clear on every other, except the four fixed shares photo, music,
// video and homes (any letter case), which are never changed. Internal: not
// exported; ModifyShareStatus is bringShareBitsInStep on newFolders.
#ifndef VELK_SHARE_BITS_H
#define VELK_SHARE_BITS_H

#include <string>
#include <vector>

#include <json/json.h>

namespace VELKIndexUtils {

// A share whose index folder bit differs from what a list asks for.
struct ShareBitChange {
    std::string share;
    bool set;  // true: the bit is (to be) set; false: cleared
};

// Walks the share database and stores every share whose bit differs from
// what `list` asks for. Right before a store, the share's record is fetched
// afresh and only bit 0x20 of what it holds is changed, so a change that
// another writer made to other bits during the walk survives. A device in
// step costs one read-only walk. True when every share is in step
// afterwards; false (each failure logged) when the database cannot be
// opened or a share cannot be fetched or stored. `stored`, when not null,
// receives the changes that were stored.
bool bringShareBitsInStep(const Json::Value& list, std::vector<ShareBitChange>* stored);

// The shares whose bit differs from what `list` asks for, by a read-only
// walk. False when the database cannot be opened.
bool shareBitsOutOfStep(const Json::Value& list, std::vector<ShareBitChange>& changes);

}  // namespace VELKIndexUtils

#endif  // VELK_SHARE_BITS_H
