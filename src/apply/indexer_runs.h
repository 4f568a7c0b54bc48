// SPDX-License-Identifier: MIT
// Runs of the indexer tool: for each folder "-D" then "-A" on its disk path,
// the pair by which the indexer is asked to reindex a folder. Internal: not
// exported.
#ifndef VELK_INDEXER_RUNS_H
#define VELK_INDEXER_RUNS_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

#include "folders/folder_state.h"
#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

// One run of the indexer tool on a folder: "-D" or "-A" and its disk path.
struct IndexerRun {
    const char* option;
    std::string diskPath;
};

// The whole command line of a run, the program first:
// {indexer tool, option, disk path, "-P", "media"}.
std::vector<std::string> commandLineOf(const IndexerRun& run);

using RunVisitor = std::function<void(const IndexerRun& run)>;

// Whether a folder in this state is owed runs at all: not when its path is
// refused, its share does not exist, or it lies outside the shares. A folder
// that is missing or cannot be read now is (the indexer is told to forget
// it).
bool owesRunsIn(FolderState state);

// Hands the two runs of the folder of a share path, found in `state`, to
// `visit` when it is owed them. False when the share could not be looked
// up, so its disk path cannot be told now.
bool visitRunsOfPath(std::string_view sharePath, FolderState state, ShareRecordCache& shares,
                     const RunVisitor& visit);

// What is known of the folder of a share path when its runs are decided:
// what an earlier check found, or a check made now.
using FolderStateOf = std::function<FolderState(std::string_view sharePath)>;

// The runs of every entry of a list, in list order, each folder in the state
// that `stateOf` gives. False when the runs of some entry could not be told
// (see visitRunsOfPath); the others still ran.
bool visitRunsOfList(const Json::Value& list, const FolderStateOf& stateOf,
                     ShareRecordCache& shares, const RunVisitor& visit);

// The same, each folder checked now.
bool visitRunsOfList(const Json::Value& list, ShareRecordCache& shares, const RunVisitor& visit);

// Starts one run through the platform; its result is not looked at.
void startIndexerRun(const IndexerRun& run);

// What came of the pair of runs of one owed folder.
enum class PairResult {
    NoRuns,     // the folder has none: a refused path, no such share, outside the shares
    Added,      // the "-A" run reported success
    AddFailed,  // the "-A" run could not be started or failed
    Swapped,    // right before a run, the folder was no longer inside the shares,
                // or no longer the one the "-D" run was given: not run (logged)
    NotTold,    // the share could not be looked up: whether it has runs cannot be told now
};

struct PairAttempt {
    PairResult result = PairResult::NotTold;
    // The share's volume is not mounted: a failed "-A" says nothing of the
    // indexer then.
    bool volumeOffline = false;
};

// Runs "-D", then "-A", on the folder of a share path, and reads the result
// of the "-A" (a failed "-D" alone means nothing: the indexer may never have
// known the folder). Right before each run the folder is checked again as
// the apply checked it (resolved, inside the shares; a missing folder still
// missing or a directory inside the shares), and before the "-A" it must be
// the same folder (device and inode) that the "-D" was given: a folder
// replaced by a link that leads out is never handed to the indexer.
// `beforeRun` is called with each option right before its run starts.
PairAttempt runPairOfPath(std::string_view sharePath, ShareRecordCache& shares,
                          const std::function<void(const char* option)>& beforeRun);

}  // namespace VELKIndexUtils

#endif  // VELK_INDEXER_RUNS_H
