// What an apply does with a new list: the entries it drops, the ones it adds,
// deletes and updates, what becomes of the configuration file, and (for a
// dry run) the runs of the indexer tool.
#ifndef VELK_INDEXFOLDER_APPLY_PLAN_H
#define VELK_INDEXFOLDER_APPLY_PLAN_H

#include <vector>

#include <json/json.h>
#include <velk/indexutils.h>

#include "indexer_runs.h"

namespace indexfolder {

enum class FileOutcome { Written, Removed, NotStored };

struct ApplyPlan {
    bool dryRun = false;
    Json::Value dropped{Json::arrayValue};  // folder missing, share unknown or path refused
    Json::Value added{Json::arrayValue};
    Json::Value deleted{Json::arrayValue};
    Json::Value updated{Json::arrayValue};
    FileOutcome file = FileOutcome::Written;
    bool shareBitsUpdated = false;         // anything added or deleted
    std::vector<CommandLine> indexerRuns;  // filled for a dry run only
};

// The plan as the classification of `action` shows it, against the lists
// the user handed in (to tell which entries were dropped).
ApplyPlan planFromAction(const VELKIndexUtils::IndexFolderAction& action,
                         const Json::Value& newList, const Json::Value& changedEntries);

// Classifies as onApply would, through the same steps of the library, which
// only read the stored list, look shares up and stat folders: no lock, no
// file, no signal, no run, no share record changed.
ApplyPlan planDryRun(const Json::Value& newList, const Json::Value& changedEntries);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_APPLY_PLAN_H
