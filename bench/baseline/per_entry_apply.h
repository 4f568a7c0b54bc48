// The apply as the library made it before each share was looked up once per
// apply: every entry of the new list and of the changed entries is looked up
// in the share service with a record of its own and then stat'ed, and every
// folder that is reindexed is looked up again. One lock, the store through a
// temporary file, the signals after the store and again after the apply, no
// journal, and the share bits walked only when something was added or
// deleted. The baseline of the apply's look-ups.
#ifndef VELK_BENCH_PER_ENTRY_APPLY_H
#define VELK_BENCH_PER_ENTRY_APPLY_H

#include <json/json.h>
#include <velk/indexutils.h>

namespace baseline {

// Fills the six lists of `action` as onApply does and stores, signals and
// reindexes as it did. 0, or 1 for a new list that is not a list; a store
// that fails ends the process.
int applyWithPerEntryLookups(VELKIndexUtils::IndexFolderAction& action, const Json::Value& newList,
                             const Json::Value& changedEntries);

}  // namespace baseline

#endif  // VELK_BENCH_PER_ENTRY_APPLY_H
