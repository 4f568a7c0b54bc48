// SPDX-License-Identifier: MIT
#include "stored_read.h"

#include <string>

#include "config/conf_file_reader.h"
#include "config/fixed_paths.h"

namespace indexfolder {

StoredRead readStoredFile()
{
    // Read as the library reads it, so that both tell the same file apart
    // from no file; a file that cannot be read is the empty list to the
    // library.
    StoredRead read;
    std::string text;
    const int error = VELKIndexUtils::readRegularFile(VELKIndexUtils::paths::kConfFile, text);
    if (error != 0) {
        read.health = healthOfReadFailure(error);
        read.list = Json::Value(Json::arrayValue);
        return read;
    }
    read.health = healthOfStoredText(text, &read.list);
    // A whole list reads the same to both readers, but for its comments,
    // which no output shows and no comparison of entries sees. Of a damaged
    // file the library keeps what it could read.
    if (read.health.state != StoredFileHealth::State::Healthy) {
        read.list = VELKIndexUtils::storedListOfText(text);
    }
    return read;
}

StoredRead readStoredFileWarned()
{
    StoredRead read = readStoredFile();
    warnUnlessTrustworthy(read.health);
    return read;
}

}  // namespace indexfolder
