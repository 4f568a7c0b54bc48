// Finishing the work that an interrupted apply still owes. Internal: not
// exported; RecoverIndexFolderApply() and every apply use it.
#ifndef VELK_APPLY_RECOVERY_H
#define VELK_APPLY_RECOVERY_H

namespace VELKIndexUtils {

// Runs the indexer on the folders the journal names (deleted, then added,
// then updated; "-D" then "-A" each), brings every share's index folder bit
// in step with the stored list, and removes the journal. With no journal,
// only the share bits. The caller holds the apply lock. True when nothing is
// owed any more; false (each failure logged) with the journal kept.
bool finishOwedWork();

}  // namespace VELKIndexUtils

#endif  // VELK_APPLY_RECOVERY_H
