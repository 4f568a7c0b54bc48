// SPDX-License-Identifier: MIT
// What interrupted applies and writes left behind, as findings. Internal:
// not exported.
#ifndef VELK_LEFTOVER_FINDINGS_H
#define VELK_LEFTOVER_FINDINGS_H

#include <json/json.h>

namespace VELKIndexUtils {

// Appends, in this order:
//   {"kind": "applyRunning", "pid": ..., "step": ..., "run": ..., "since": ...}
//                                                an apply is running now: its last
//                                                run record, its process alive
//   {"kind": "workOwed", "path": ...}            else: an interrupted apply still
//                                                owes work (or may), recorded in
//                                                the queue or a journal
//   {"kind": "temporaryFile", "path": ...}       each leftover temporary file
//   {"kind": "setAsideFile", "path": ..., "reason": ...}
//                                                each queue of owed work that could
//                                                not be one and was moved aside, oldest
//                                                first, then each journal of an
//                                                earlier release likewise
//   {"kind": "uncheckablePlace", "path": ..., "problem": ...}
//                                                each place of a temporary file, and
//                                                the folder of the set-aside records,
//                                                that cannot be looked at now (the
//                                                error): what is there cannot be told
// Only looks.
void checkLeftovers(Json::Value& findings);

}  // namespace VELKIndexUtils

#endif  // VELK_LEFTOVER_FINDINGS_H
