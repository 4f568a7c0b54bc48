// SPDX-License-Identifier: MIT
// The exported device check, for velk-indexfolder check and for any other
// program on the device that shows the state of the index folders.
#include <velk/indexutils.h>

#include "check/entry_findings.h"
#include "check/leftover_findings.h"
#include "check/share_bit_findings.h"
#include "check/stored_file_findings.h"

namespace VELKIndexUtils {

Json::Value IndexFolderCheck()
{
    Json::Value findings(Json::arrayValue);
    checkStoredFile(findings);
    // A damaged file's entries are checked as far as the library reads
    // them, since that is the list the device works with.
    const Json::Value stored = IndexFolderConfOpen();
    const Json::Value& list = stored.isArray() ? stored : Json::Value(Json::arrayValue);
    checkStoredEntries(list, findings);
    checkShareBits(list, findings);
    checkLeftovers(findings);
    return findings;
}

}  // namespace VELKIndexUtils
