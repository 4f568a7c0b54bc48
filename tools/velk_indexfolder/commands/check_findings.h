// SPDX-License-Identifier: MIT
// What `check` finds when it looks at the device's index folder state once:
// the library's findings, each told as a line for a person beside the
// object a script reads.
#ifndef VELK_INDEXFOLDER_CHECK_FINDINGS_H
#define VELK_INDEXFOLDER_CHECK_FINDINGS_H

#include <string>
#include <vector>

#include <json/json.h>

#include "stored_file/stored_file_health.h"

namespace indexfolder {

struct Finding {
    std::string text;  // for a person: "/docs/missing: folder missing"
    Json::Value json;  // for a script: {"kind": "folder", "entry": ..., "reason": ...}
};

struct CheckResult {
    StoredFileHealth storedFile;
    Json::ArrayIndex storedEntries = 0;
    std::vector<Finding> findings;
};

// The stored file's health and the library's findings, from one read and
// one parse of the stored file. Only reads.
CheckResult checkDevice();

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_CHECK_FINDINGS_H
