// SPDX-License-Identifier: MIT
// What interrupted applies and writes left behind, as findings. Internal:
// not exported.
#ifndef VELK_LEFTOVER_FINDINGS_H
#define VELK_LEFTOVER_FINDINGS_H

#include <json/json.h>

namespace VELKIndexUtils {

// Appends, in this order:
//   {"kind": "workOwed"}                         an apply still owes work (or may)
//   {"kind": "temporaryFile", "path": ...}       each leftover temporary file
//   {"kind": "setAsideFile", "path": ..., "reason": ...}
//                                                a queue of owed work, or a journal of
//                                                an earlier release, that could not
//                                                be one and was moved aside
// Only looks.
void checkLeftovers(Json::Value& findings);

}  // namespace VELKIndexUtils

#endif  // VELK_LEFTOVER_FINDINGS_H
