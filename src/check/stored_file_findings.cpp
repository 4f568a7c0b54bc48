// SPDX-License-Identifier: MIT
#include "check/stored_file_findings.h"

#include <cerrno>
#include <cstring>

#include "check/finding.h"
#include "config/whole_stored_list.h"

namespace VELKIndexUtils {

namespace {

// What is wrong, as far as the library tells it: where a damaged file
// breaks off is for a reader that shows the text.
const char* problemOf(const StoredListCheck& check)
{
    if (check.reading == StoredListReading::Damaged) {
        return "not a whole list of entries";
    }
    const bool notAFile = check.error == EINVAL || check.error == EISDIR;
    return notAFile ? "not a regular file" : std::strerror(check.error);
}

}  // namespace

void checkStoredFile(Json::Value& findings)
{
    const StoredListCheck check = readWholeStoredList();
    if (check.trusted()) {
        return;
    }
    Json::Value finding = makeFinding("storedFile");
    finding["state"] = nameOf(check.reading);
    finding["problem"] = problemOf(check);
    findings.append(finding);
}

}  // namespace VELKIndexUtils
