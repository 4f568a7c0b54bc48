// SPDX-License-Identifier: MIT
// Storing a list that the configuration file already holds, byte for byte,
// without writing it again: on flash every write and rename costs, and an
// apply that changes nothing is the common one. Internal: not exported.
#ifndef VELK_UNCHANGED_STORE_H
#define VELK_UNCHANGED_STORE_H

#include <json/json.h>

namespace VELKIndexUtils {

// True when the configuration file (the end of its chain of links) holds
// exactly the styled text that storing `folders` would write. The text is
// compared as it is rendered, a buffer at a time, never held whole. Then the
// file and its directory are fsynced (an earlier rename whose directory sync
// failed becomes durable; a failed directory sync is logged as after a
// rename) and both daemons are signalled, as a store signals them. False when
// the text differs, cannot be compared (a comment, a number with a fraction,
// a file that cannot be read) or the file cannot be synced: the caller then
// stores the list as usual. The caller holds the configuration lock.
bool keepUnchangedList(const Json::Value& folders);

}  // namespace VELKIndexUtils

#endif  // VELK_UNCHANGED_STORE_H
