// SPDX-License-Identifier: MIT
// The walk over the share database. Internal: not exported.
#ifndef VELK_SHARE_WALK_H
#define VELK_SHARE_WALK_H

#include <functional>

#include "platform/velk_platform.h"

namespace VELKIndexUtils {

// Opens the share database and hands every share's record to `visit`, in
// the database's order, through one record pointer that serves the whole
// walk. The database is closed before the last record is released. When the
// database cannot be opened, logs the failed open with the platform's code
// and returns false.
bool walkShares(const std::function<void(ShareRecord& share)>& visit);

}  // namespace VELKIndexUtils

#endif  // VELK_SHARE_WALK_H
