// SPDX-License-Identifier: MIT
// Finishing the work that an interrupted apply still owes, and finding what
// interrupted writes left. Internal: not exported; RecoverIndexFolderApply(),
// every apply and velk-indexfolder use it.
#ifndef VELK_APPLY_RECOVERY_H
#define VELK_APPLY_RECOVERY_H

#include <string>
#include <vector>

namespace VELKIndexUtils {

// Carries out every step of the queue of owed work once (and the work of a
// journal an earlier release left), with the share bits brought in step
// with the stored list even when nothing is queued, and removes the queue.
// The caller holds the apply lock. True when nothing is owed any more; false
// (each failure logged) with what is still owed kept in the queue.
bool finishOwedWork();

// Removes what interrupted writes of the configuration file (under its lock)
// and of the journal left. The caller holds the apply lock. Tidying: a
// failure is logged and changes nothing else.
void removeLeftoverTemporaryFiles();

// The temporary files that interrupted writes of the configuration file, the
// queue and the journal left, where RecoverIndexFolderApply() removes them: beside
// the file the configuration file's link names, when it is one. A place
// that cannot be told is left out. Only looks.
std::vector<std::string> leftoverTemporaryFiles();

}  // namespace VELKIndexUtils

#endif  // VELK_APPLY_RECOVERY_H
