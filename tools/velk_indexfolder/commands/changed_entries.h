// SPDX-License-Identifier: MIT
// The changed entries of an apply when the user gives only the new list.
#ifndef VELK_INDEXFOLDER_CHANGED_ENTRIES_H
#define VELK_INDEXFOLDER_CHANGED_ENTRIES_H

#include <json/json.h>

#include "command_interface/velk_command_interface.h"

namespace indexfolder {

// The entries of `newList` that neither the stored list nor the effective
// list holds exactly as given: new folders and edited ones. An entry copied
// unchanged from either list (as "list" or "stored" print them) is not
// changed, so it is not reindexed. Linear in the entries: each entry is
// compared only with the entries of the same "path". `stored` is the stored
// list as IndexFolderConfOpen gives it; it is left as it is, for the apply.
// `newPaths` is the new list's side table of paths.
Json::Value changedEntriesOf(const Json::Value& newList, const VELKIndexUtils::EntryPaths& newPaths,
                             const Json::Value& stored);

// changedEntriesOf(newList, stored) when the stored list is equal to the new
// one: only an entry without a "path" (which nothing matches) is changed.
Json::Value changedEntriesOfUnchanged(const Json::Value& newList,
                                      const VELKIndexUtils::EntryPaths& newPaths);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_CHANGED_ENTRIES_H
