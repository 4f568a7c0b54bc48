// SPDX-License-Identifier: MIT
// Storing the index folder list: the configuration file written as styled
// JSON, crash-safe, or removed for an empty list.
#ifndef VELK_CONF_FILE_WRITER_H
#define VELK_CONF_FILE_WRITER_H

#include <json/json.h>

namespace VELKIndexUtils {

// Writes `value` to `fd` exactly as Json::Value::toStyledString renders it,
// through a fixed buffer instead of one string holding the whole text.
// Returns 0 or the errno of the first failed write.
int writeStyledJson(int fd, const Json::Value& value);

// Replaces the configuration file with `folders` as styled JSON (see
// config/atomic_replace.h) and then signals both daemons. On failure logs the
// open or write message, leaves the old file as it was, signals nobody and
// returns -1; else 0. A new file that every reader sees is stored, also when
// its directory could not be synced afterwards (logged). The caller holds the
// configuration lock.
int storeListLocked(const Json::Value& folders);

// Removes the configuration file, for an empty list. A file that is not
// there is as good as removed, and so is one whose directory could not be
// synced after the unlink (logged). On a failed unlink logs it with its errno
// and returns -1; else 0. Signals nobody. The caller holds the configuration
// lock.
int removeListLocked();

}  // namespace VELKIndexUtils

#endif  // VELK_CONF_FILE_WRITER_H
