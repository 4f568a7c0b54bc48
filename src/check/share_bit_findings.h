// SPDX-License-Identifier: MIT
// Whether each share's index folder bit is in step with the stored list, as
// findings. Internal: not exported.
#ifndef VELK_SHARE_BIT_FINDINGS_H
#define VELK_SHARE_BIT_FINDINGS_H

#include <json/json.h>

namespace VELKIndexUtils {

// Appends {"kind": "shareBit", "share": name, "indexFolderBit": wanted} for
// every share whose bit differs from what the array `stored` asks for (true:
// the list has entries in the share, but the bit is clear), or one
// {"kind": "shareDatabase"} when the share database cannot be opened. One
// read-only walk.
void checkShareBits(const Json::Value& stored, Json::Value& findings);

}  // namespace VELKIndexUtils

#endif  // VELK_SHARE_BIT_FINDINGS_H
