// Finishing the work that an interrupted apply still owes, and finding what
// interrupted writes left. Internal: not exported; RecoverIndexFolderApply(),
// every apply and velk-indexfolder use it.
#ifndef VELK_APPLY_RECOVERY_H
#define VELK_APPLY_RECOVERY_H

#include <string>
#include <vector>

namespace VELKIndexUtils {

// Runs the indexer on the folders the journal names (deleted, then added,
// then updated; "-D" then "-A" each), brings every share's index folder bit
// in step with the stored list, and removes the journal. With no journal,
// only the share bits. The caller holds the apply lock. True when nothing is
// owed any more; false (each failure logged) with the journal kept.
bool finishOwedWork();

// Removes what interrupted writes of the configuration file (under its lock)
// and of the journal left. The caller holds the apply lock. Tidying: a
// failure is logged and changes nothing else.
void removeLeftoverTemporaryFiles();

// The temporary files that interrupted writes of the configuration file and
// of the journal left, where RecoverIndexFolderApply() removes them: beside
// the file the configuration file's link names, when it is one. A place
// that cannot be told is left out. Only looks.
std::vector<std::string> leftoverTemporaryFiles();

}  // namespace VELKIndexUtils

#endif  // VELK_APPLY_RECOVERY_H
