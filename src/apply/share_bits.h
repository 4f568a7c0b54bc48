// SPDX-License-Identifier: MIT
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

// How far bringing the bits in step got.
struct ShareBitsResult {
    bool walked = false;              // the share database could be opened and walked
    std::vector<std::string> failed;  // shares whose bit could not be fetched or stored

    bool inStep() const { return walked && failed.empty(); }
};

// Walks the share database, only reading, and collects every share whose bit
// differs from what `list` asks for; once the walk's cursor is closed, each
// of them is fetched afresh and stored with only bit 0x20 changed, so a
// change that another writer made to other bits survives, and the share
// service is never asked for anything else while a cursor is open. A device
// in step costs one read-only walk. Each failure is logged. `stored`, when
// not null, receives the changes that were stored.
ShareBitsResult bringShareBitsInStep(const Json::Value& list, std::vector<ShareBitChange>* stored);

// The shares whose bit differs from what `list` asks for, by a read-only
// walk. False when the database cannot be opened.
bool shareBitsOutOfStep(const Json::Value& list, std::vector<ShareBitChange>& changes);

}  // namespace VELKIndexUtils

#endif  // VELK_SHARE_BITS_H
