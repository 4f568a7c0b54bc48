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

namespace VELKIndexUtils {

class ShareDirectory;

// One run of the indexer tool on a folder: "-D" or "-A" and its disk path.
struct IndexerRun {
    const char* option;
    std::string diskPath;
};

// The whole command line of a run, the program first:
// {indexer tool, option, disk path, "-P", "media"}.
std::vector<std::string> commandLineOf(const IndexerRun& run);

using RunVisitor = std::function<void(const IndexerRun& run)>;

// Hands the two runs of the folder of a share path to `visit`. A path that
// is refused, whose share does not exist, or whose folder lies outside the
// shares has none; a folder that is missing or cannot be read now still gets
// its runs (the indexer is told to forget it). False when the share could
// not be looked up, so whether the folder has runs cannot be told now.
bool visitRunsOfPath(std::string_view sharePath, ShareDirectory& shares, const RunVisitor& visit);

// The runs of every entry of a list, in list order. False when the runs of
// some entry could not be told (see visitRunsOfPath); the others still ran.
bool visitRunsOfList(const Json::Value& list, ShareDirectory& shares, const RunVisitor& visit);

// Starts one run through the platform; its result is not looked at.
void startIndexerRun(const IndexerRun& run);

}  // namespace VELKIndexUtils

#endif  // VELK_INDEXER_RUNS_H
