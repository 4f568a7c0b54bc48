// SPDX-License-Identifier: MIT
// The rules each stored entry must keep: its folder is there, inside the
// shares; its "path" is stored once and lies inside no other entry's
// folder; a default entry matches a default entry of today. Internal: not
// exported.
#ifndef VELK_ENTRY_FINDINGS_H
#define VELK_ENTRY_FINDINGS_H

#include <json/json.h>

namespace VELKIndexUtils {

// Appends the findings of every element of the array `stored`, element by
// element, in this order for each:
//   {"kind": "folder", "reason": "folder missing", ...}   its folder is not Present;
//       "outside the shares" adds "leadsTo": the folder's real path
//   {"kind": "duplicatePath", "sameAs": N, ...}            element N has its path first
//   {"kind": "nestedEntry", "inside": "/share/parent", ...}
//   {"kind": "staleDefault", ...}                           the effective list leaves it out
// each with "element" and "entry". A stored default entry is stale only when
// that is certain: while its folder cannot be checked, it is not; while the
// default entries of today cannot be told (a service link that cannot be
// read, or a share service that cannot place one), it is a "folder" finding
// with the reason "cannot be checked" instead. Only reads; each share is
// looked up once.
void checkStoredEntries(const Json::Value& stored, Json::Value& findings);

}  // namespace VELKIndexUtils

#endif  // VELK_ENTRY_FINDINGS_H
