// SPDX-License-Identifier: MIT
// The exported device check, for any program on the device that shows the
// state of the index folders. velk-indexfolder, which reads the stored file
// itself, calls checkDeviceAgainstList with what it read.
#include <velk/indexutils.h>

#include <string>

#include "check/device_findings.h"
#include "check/stored_file_findings.h"
#include "config/conf_file_reader.h"
#include "config/fixed_paths.h"

namespace VELKIndexUtils {

Json::Value IndexFolderCheck()
{
    // One read of the stored file serves both its own finding and the list.
    std::string text;
    const int readError = readRegularFile(paths::kConfFile, text);
    Json::Value findings(Json::arrayValue);
    checkStoredFile(readError, text, findings);
    // A damaged file's entries are checked as far as the library reads
    // them, since that is the list the device works with.
    const Json::Value stored =
        readError == 0 ? storedListOfText(text) : Json::Value(Json::arrayValue);
    checkDeviceAgainstList(stored, findings);
    return findings;
}

}  // namespace VELKIndexUtils
