// SPDX-License-Identifier: MIT
// Handing the folders of a list to the indexer tool.
#include <velk/indexutils.h>

#include "apply/indexer_runs.h"
#include "shares/share_directory.h"

namespace VELKIndexUtils {

void IndexFolderAction::ReindexFolders(Json::Value& folders)
{
    // Each share is looked up once for the whole list; a share the service
    // does not give skips its entries, without a walk of the database.
    ShareDirectory shares(false);
    visitRunsOfList(folders, shares, startIndexerRun);
}

}  // namespace VELKIndexUtils
