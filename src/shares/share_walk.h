// SPDX-License-Identifier: MIT
// The walk over the share database. Internal: not exported.
#ifndef VELK_SHARE_WALK_H
#define VELK_SHARE_WALK_H

#include <functional>

#include "platform/velk_platform.h"

namespace VELKIndexUtils {

// Whether a share database that cannot be opened is logged (409).
enum class WalkLog { FailedOpen, Nothing };

// Opens the share database and hands each record of the walk to `visit`, in
// the database's order, through one record pointer that serves the whole
// walk: every record the cursor gives, also one without a name. The database
// is closed before the last record is released. When the database cannot be
// opened, returns false; then *openError (when given) holds DORVUErrGet's
// code, read once, and with WalkLog::FailedOpen the failed open is logged
// with it.
bool walkShareRecords(const std::function<void(ShareRecord& record)>& visit, WalkLog log,
                      int* openError = nullptr);

// The walk of the share bits: only records with a name are handed on, and a
// database that cannot be opened is logged.
bool walkShares(const std::function<void(ShareRecord& share)>& visit);

}  // namespace VELKIndexUtils

#endif  // VELK_SHARE_WALK_H
