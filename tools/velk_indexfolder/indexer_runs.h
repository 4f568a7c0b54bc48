// The runs of the indexer tool that an apply makes, in the order it makes
// them, worked out without running anything.
#ifndef VELK_INDEXFOLDER_INDEXER_RUNS_H
#define VELK_INDEXFOLDER_INDEXER_RUNS_H

#include <string>
#include <vector>

#include <json/json.h>

namespace indexfolder {

// One run: the program and its four arguments.
using CommandLine = std::vector<std::string>;

// "-D" then "-A" on the disk path of every entry, in list order. Entries
// whose path is refused or whose share is unknown get no run, as in the
// library; a missing folder still does (the tool is told to forget it).
std::vector<CommandLine> indexerRunsFor(const Json::Value& folders);

// The order of an apply: deleted, added, then updated when anything was
// added or deleted; otherwise the updated entries alone.
std::vector<CommandLine> indexerRunsOfApply(const Json::Value& deleted, const Json::Value& added,
                                            const Json::Value& updated);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_INDEXER_RUNS_H
