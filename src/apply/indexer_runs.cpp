// SPDX-License-Identifier: MIT
#include "apply/indexer_runs.h"

#include <sys/stat.h>

#include "apply/folder_list.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"
#include "path/entry_path.h"
#include "platform/velk_platform.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils {

namespace {

// Decides which folders get a "-D" and an "-A" run of the indexer and hands those runs out in two
// ways. The visitRuns functions pass each run to a callback and report only whether the disk paths
// could be told. runPairOfPath runs the pair itself, checks the folder again between the two runs
// and reports what came of the "-A". Both ask owesRunsIn first and take disk paths from the
// caller's ShareRecordCache.
constexpr const char kForget[] = "-D";
constexpr const char kAdd[] = "-A";
constexpr const char kProfileOption[] = "-P";
constexpr const char kProfile[] = "media";

}  // namespace

bool owesRunsIn(FolderState state)
{
    return state != FolderState::Refused && state != FolderState::UnknownShare &&
           state != FolderState::OutsideShares;
}

std::vector<std::string> commandLineOf(const IndexerRun& run)
{
    return {paths::kIndexerTool, run.option, run.diskPath, kProfileOption, kProfile};
}

bool visitRunsOfPath(std::string_view sharePath, FolderState state, ShareRecordCache& shares,
                     const RunVisitor& visit)
{
    if (!owesRunsIn(state)) {
        return true;
    }
    auto diskPath = shares.diskPathOf(sharePath);
    if (!diskPath) {
        return false;
    }
    visit(IndexerRun{kForget, *diskPath});
    // The path is moved only here, in the last use; the "-D" run before it needs its own copy.
    visit(IndexerRun{kAdd, std::move(*diskPath)});
    return true;
}

bool visitRunsOfList(const Json::Value& list, const FolderStateOf& stateOf,
                     ShareRecordCache& shares, const RunVisitor& visit)
{
    bool allTold = true;
    for (const Json::Value& entry : entriesOf(list)) {
        if (const auto path = acceptableEntryPath(entry)) {
            // The call stands left of the &&, so an entry whose share cannot be told does not keep
            // later entries from their runs.
            allTold = visitRunsOfPath(*path, stateOf(*path), shares, visit) && allTold;
        }
    }
    return allTold;
}

bool visitRunsOfList(const Json::Value& list, ShareRecordCache& shares, const RunVisitor& visit)
{
    const auto checkedNow = [&shares](std::string_view path) {
        return folderStateOfPath(path, shares);
    };
    return visitRunsOfList(list, checkedNow, shares, visit);
}

void startIndexerRun(const IndexerRun& run)
{
    DORVUExec(paths::kIndexerTool, run.option, run.diskPath.c_str(), kProfileOption, kProfile);
}

namespace {

// Whether the run was carried out. The platform leaves the value of its
// result open (an exit status, the started tool's process id, always 0), so
// only a negative one, the C convention for "could not", says that it was not.
bool runReportsSuccess(const char* option, const std::string& diskPath)
{
    return DORVUExec(paths::kIndexerTool, option, diskPath.c_str(), kProfileOption, kProfile) >= 0;
}

// Which folder a disk path names now: its device and inode, or none.
struct FolderIdentity {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FolderIdentity& other) const
    {
        // Two missing folders compare equal whatever their numbers hold; a missing and a present
        // one never do.
        return present == other.present &&
               (!present || (device == other.device && inode == other.inode));
    }
};

FolderIdentity identityOf(const std::string& diskPath)
{
    FolderIdentity identity;
    struct stat info;
    if (posix::sys.stat(diskPath.c_str(), &info) == 0) {
        identity = {true, info.st_dev, info.st_ino};
    }
    return identity;
}

// The folder may still be run: checked again, it is inside the shares (or
// still missing), and it is the folder it was before, or a folder that was
// missing then and is a directory inside the shares now.
bool stillTheCheckedFolder(std::string_view sharePath, ShareRecordCache& shares,
                           const std::string& diskPath, const FolderIdentity& before,
                           const char* option)
{
    const FolderState state = folderStateOfPath(sharePath, shares);
    const FolderIdentity now = identityOf(diskPath);
    const char* why = nullptr;
    if (!owesRunsIn(state)) {
        why = describe(state);
    } else if (before.present && !(now == before)) {
        why = "replaced since the check";
    }
    if (why == nullptr) {
        return true;
    }
    VELK_LOG(kFolderSwapped, std::string(sharePath).c_str(), option, why);
    return false;
}

}  // namespace

PairAttempt runPairOfPath(std::string_view sharePath, ShareRecordCache& shares,
                          const std::function<void(const char* option)>& beforeRun)
{
    PairAttempt attempt;
    const FolderState state = folderStateOfPath(sharePath, shares);
    // Asked before owesRunsIn, which also turns this state away: the result has to be Swapped with
    // a log line, not a silent NoRuns.
    if (state == FolderState::OutsideShares) {
        // Inside when it was queued, or it would owe no runs: never hand it
        // to the indexer now.
        VELK_LOG(kFolderSwapped, std::string(sharePath).c_str(), kForget, describe(state));
        attempt.result = PairResult::Swapped;
        return attempt;
    }
    if (!owesRunsIn(state)) {
        attempt.result = PairResult::NoRuns;
        return attempt;
    }
    const auto diskPath = shares.diskPathOf(sharePath);
    // The attempt still holds its initial NotTold here.
    if (!diskPath) {
        return attempt;
    }
    attempt.volumeOffline = state == FolderState::VolumeOffline;
    // Taken before the "-D" starts, so that a swap made while that run is going on shows up in the
    // comparison after it.
    const FolderIdentity checked = identityOf(*diskPath);
    beforeRun(kForget);
    runReportsSuccess(kForget, *diskPath);
    if (!stillTheCheckedFolder(sharePath, shares, *diskPath, checked, kAdd)) {
        attempt.result = PairResult::Swapped;
        return attempt;
    }
    beforeRun(kAdd);
    attempt.result = runReportsSuccess(kAdd, *diskPath) ? PairResult::Added : PairResult::AddFailed;
    return attempt;
}

}  // namespace VELKIndexUtils
