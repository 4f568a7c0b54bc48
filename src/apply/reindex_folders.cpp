// Handing folders to the indexer tool: "-D" then "-A" on each disk path.
#include <string>

#include <velk/indexutils.h>

#include "apply/folder_list.h"
#include "shares/share_record_slot.h"
#include "config/fixed_paths.h"
#include "path/entry_disk_path.h"
#include "platform/velk_platform.h"

namespace VELKIndexUtils {

namespace {

void runIndexer(const char* option, const std::string& diskPath)
{
    DORVUExec(paths::kIndexerTool, option, diskPath.c_str(), "-P", "media");
}

}  // namespace

void IndexFolderAction::ReindexFolders(Json::Value& folders)
{
    // One record for the whole list: each look-up gets it as the previous
    // one left it, and the share service reuses or releases it.
    ShareRecordSlot record;
    for (Json::ArrayIndex i = 0; i < entryCount(folders); ++i) {
        // Refused paths are skipped like an unknown share, without a look-up.
        const auto sharePath = acceptableEntryPath(entryAt(folders, i));
        if (!sharePath) {
            continue;
        }
        const auto diskPath = diskPathOf(*sharePath, record.address());
        if (!diskPath) {
            continue;
        }
        runIndexer("-D", *diskPath);
        runIndexer("-A", *diskPath);
    }
}

}  // namespace VELKIndexUtils
