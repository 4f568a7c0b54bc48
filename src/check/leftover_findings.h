// SPDX-License-Identifier: MIT
// What interrupted applies and writes left behind, as findings. Internal:
// not exported.
#ifndef VELK_LEFTOVER_FINDINGS_H
#define VELK_LEFTOVER_FINDINGS_H

#include <json/json.h>

namespace VELKIndexUtils {

// Appends, in this order:
//   {"kind": "applyRunning", "pid": ..., "step": ..., "run": ..., "since": ...}
//                                                an apply is running now: a process
//                                                holds the apply lock (its pid from
//                                                /proc/locks); "step", "run" and
//                                                "since" from the queue's last run
//                                                record, only when that process
//                                                wrote it
//   {"kind": "workOwed", "path": ...}            else, when the apply lock is held
//                                                by none: an interrupted apply still
//                                                owes work, recorded in the queue
//                                                or a journal that reads as one
//   {"kind": "unusableRecord", "path": ..., "record": "queue" or "journal",
//    "setAsideAs": ...}                          a queue or journal that recover will
//                                                set aside, since it cannot be read as
//                                                one; "setAsideAs" is the pattern of
//                                                the name it will get
//                                                ("<fixed name>.YYYYMMDDTHHMMSSZ.N")
//   {"kind": "temporaryFile", "path": ...}       each leftover temporary file
//   {"kind": "setAsideFile", "path": ..., "reason": ...}
//                                                each queue of owed work that could
//                                                not be one and was moved aside, oldest
//                                                first, then each journal of an
//                                                earlier release likewise
//   {"kind": "uncheckablePlace", "path": ..., "problem": ...}
//                                                /proc/locks or the apply lock file
//                                                when whether an apply runs cannot
//                                                be told (then none of the first
//                                                three is given), the queue or
//                                                journal when it cannot be read now
//                                                (what it owes cannot be told), and each place of a
//                                                temporary file or the folder of the
//                                                set-aside records that cannot be looked at
//                                                now (the error): what is there
//                                                cannot be told
// Only looks.
void checkLeftovers(Json::Value& findings);

}  // namespace VELKIndexUtils

#endif  // VELK_LEFTOVER_FINDINGS_H
