// SPDX-License-Identifier: MIT
// Whether the stored list can be trusted whole, as a finding. Internal: not
// exported.
#ifndef VELK_STORED_FILE_FINDINGS_H
#define VELK_STORED_FILE_FINDINGS_H

#include <string_view>

#include <json/json.h>

namespace VELKIndexUtils {

// Appends {"kind": "storedFile", "state": "damaged" or "unreadable",
// "problem": ...} when the configuration file is there but does not hold one
// whole list; a missing file is the empty list, and no finding. `readError`
// and `text` are what readRegularFile gave for the file.
void checkStoredFile(int readError, std::string_view text, Json::Value& findings);

}  // namespace VELKIndexUtils

#endif  // VELK_STORED_FILE_FINDINGS_H
