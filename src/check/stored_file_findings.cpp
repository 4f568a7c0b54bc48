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
const char* problemOf(int readError)
{
    if (readError == 0) {
        return "not a whole list of entries";
    }
    const bool notAFile = readError == EINVAL || readError == EISDIR;
    return notAFile ? "not a regular file" : std::strerror(readError);
}

}  // namespace

void checkStoredFile(int readError, std::string_view text, Json::Value& findings)
{
    // No file is the empty list.
    if (readError == ENOENT || (readError == 0 && readsWhole(text, nullptr))) {
        return;
    }
    Json::Value finding = makeFinding("storedFile");
    finding["state"] =
        nameOf(readError == 0 ? StoredListReading::Damaged : StoredListReading::Unreadable);
    finding["problem"] = problemOf(readError);
    findings.append(finding);
}

}  // namespace VELKIndexUtils
