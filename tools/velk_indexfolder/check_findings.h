// What `check` finds when it looks at the device's index folder state once.
#ifndef VELK_INDEXFOLDER_CHECK_FINDINGS_H
#define VELK_INDEXFOLDER_CHECK_FINDINGS_H

#include <string>
#include <vector>

#include <json/json.h>

#include "stored_file_health.h"

namespace indexfolder {

struct Finding {
    std::string text;  // for a person: "/docs/missing: folder missing"
    Json::Value json;  // for a script: {"kind": "folder", "path": ..., "reason": ...}
};

struct CheckResult {
    StoredFileHealth storedFile;
    Json::ArrayIndex storedEntries = 0;
    std::vector<Finding> findings;
};

// Looks at the stored file and list, the folders of its entries, the share
// bits, owed work and leftover temporary files. Only reads. Linear in the
// entries and the shares.
CheckResult checkDevice();

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_CHECK_FINDINGS_H
