#include "apply/indexer_runs.h"

#include "apply/folder_list.h"
#include "config/fixed_paths.h"
#include "path/entry_path.h"
#include "path/folder_state.h"
#include "platform/velk_platform.h"
#include "shares/share_directory.h"

namespace VELKIndexUtils {

namespace {

constexpr const char kForget[] = "-D";
constexpr const char kAdd[] = "-A";
constexpr const char kProfileOption[] = "-P";
constexpr const char kProfile[] = "media";

bool mayBeRun(FolderState state)
{
    return state != FolderState::Refused && state != FolderState::UnknownShare &&
           state != FolderState::OutsideShares;
}

}  // namespace

std::vector<std::string> commandLineOf(const IndexerRun& run)
{
    return {paths::kIndexerTool, run.option, run.diskPath, kProfileOption, kProfile};
}

bool visitRunsOfPath(std::string_view sharePath, ShareDirectory& shares, const RunVisitor& visit)
{
    if (!mayBeRun(folderStateOfPath(sharePath, shares))) {
        return true;
    }
    auto diskPath = shares.diskPathOf(sharePath);
    if (!diskPath) {
        return false;
    }
    visit(IndexerRun{kForget, *diskPath});
    visit(IndexerRun{kAdd, std::move(*diskPath)});
    return true;
}

bool visitRunsOfList(const Json::Value& list, ShareDirectory& shares, const RunVisitor& visit)
{
    bool allTold = true;
    for (const Json::Value& entry : entriesOf(list)) {
        if (const auto path = acceptableEntryPath(entry)) {
            allTold = visitRunsOfPath(*path, shares, visit) && allTold;
        }
    }
    return allTold;
}

void startIndexerRun(const IndexerRun& run)
{
    DORVUExec(paths::kIndexerTool, run.option, run.diskPath.c_str(), kProfileOption, kProfile);
}

namespace {

bool runReportsSuccess(const char* option, const std::string& diskPath)
{
    return DORVUExec(paths::kIndexerTool, option, diskPath.c_str(), kProfileOption, kProfile) == 0;
}

}  // namespace

PairAttempt runPairOfPath(std::string_view sharePath, ShareDirectory& shares,
                          const std::function<void(const char* option)>& beforeRun)
{
    PairAttempt attempt;
    const FolderState state = folderStateOfPath(sharePath, shares);
    if (!mayBeRun(state)) {
        attempt.result = PairResult::NoRuns;
        return attempt;
    }
    const auto diskPath = shares.diskPathOf(sharePath);
    if (!diskPath) {
        return attempt;
    }
    attempt.volumeOffline = state == FolderState::VolumeOffline;
    beforeRun(kForget);
    runReportsSuccess(kForget, *diskPath);
    beforeRun(kAdd);
    attempt.result = runReportsSuccess(kAdd, *diskPath) ? PairResult::Added : PairResult::AddFailed;
    return attempt;
}

}  // namespace VELKIndexUtils
