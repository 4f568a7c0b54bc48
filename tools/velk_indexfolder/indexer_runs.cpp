/*
 * Turns lists of index folder entries into command lines for the indexer tool, running nothing
 * itself. Each entry passes two checks, its path and then the disk path behind its share, and
 * failing either one drops it silently while the rest go on. An apply joins the results of up to
 * three lists, keeping list order and repeats.
 */
#include "indexer_runs.h"

#include "config/fixed_paths.h"
#include "share_disk_path.h"

namespace indexfolder {

namespace {

CommandLine indexerCommand(const char* option, const std::string& diskPath)
{
    return {VELKIndexUtils::paths::kIndexerTool, option, diskPath, "-P", "media"};
}

void appendRuns(std::vector<CommandLine>& runs, const Json::Value& folders)
{
    for (CommandLine& run : indexerRunsFor(folders)) {
        runs.push_back(std::move(run));
    }
}

}  // namespace

std::vector<CommandLine> indexerRunsFor(const Json::Value& folders)
{
    std::vector<CommandLine> runs;
    if (!folders.isArray()) {
        return runs;
    }
    for (const Json::Value& entry : folders) {
        const auto sharePath = acceptableEntryPath(entry);
        if (!sharePath) {
            continue;
        }
        const DiskPath disk = diskPathOf(std::string(*sharePath));
        if (disk.problem != DiskPathProblem::None) {
            continue;
        }
        // Accepted entries on A and B give -D A, -A A, -D B, -A B.
        runs.push_back(indexerCommand("-D", disk.path));
        runs.push_back(indexerCommand("-A", disk.path));
    }
    return runs;
}

std::vector<CommandLine> indexerRunsOfApply(const Json::Value& deleted, const Json::Value& added,
                                            const Json::Value& updated)
{
    std::vector<CommandLine> runs;
    if (!added.empty() || !deleted.empty()) {
        appendRuns(runs, deleted);
        appendRuns(runs, added);
    }
    appendRuns(runs, updated);
    return runs;
}

}  // namespace indexfolder
