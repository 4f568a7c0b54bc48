// SPDX-License-Identifier: MIT
#include "stored_read.h"

#include <string>

#include "config/conf_file_reader.h"
#include "config/fixed_paths.h"

namespace indexfolder {

namespace {

// Read as the library reads it, so that both tell the same file apart from
// no file; a file that cannot be read is the empty list to the library.
// False, with the read filled in, when there is no text to look at.
bool readStoredText(StoredRead& read, std::string& text)
{
    const int error = VELKIndexUtils::readRegularFile(VELKIndexUtils::paths::kConfFile, text);
    if (error != 0) {
        read.health = healthOfReadFailure(error);
        read.list = Json::Value(Json::arrayValue);
        return false;
    }
    return true;
}

StoredRead readOfText(std::string&& text, StoredText keep)
{
    StoredRead read;
    read.health = healthOfStoredText(text, &read.list);
    // A whole list reads the same to both readers, but for its comments,
    // which no output shows and no comparison of entries sees. Of a damaged
    // file the library keeps what it could read.
    if (read.health.state != StoredFileHealth::State::Healthy) {
        read.list = VELKIndexUtils::storedListOfText(text);
    } else if (keep == StoredText::Keep) {
        read.text = std::move(text);
    }
    return read;
}

}  // namespace

StoredRead readStoredFile(StoredText keep)
{
    StoredRead read;
    std::string text;
    if (!readStoredText(read, text)) {
        return read;
    }
    return readOfText(std::move(text), keep);
}

StoredReadOfApply readStoredFileBeside(const std::string& newText, const Json::Value& newList)
{
    StoredReadOfApply apply;
    std::string text;
    if (!readStoredText(apply.read, text)) {
        return apply;
    }
    if (text != newText) {
        apply.read = readOfText(std::move(text), StoredText::Keep);
        return apply;
    }
    apply.sameAsNew = true;
    apply.read.health.state = StoredFileHealth::State::Healthy;
    apply.read.list = newList;
    apply.read.text = std::move(text);
    return apply;
}

StoredRead readStoredFileWarned()
{
    StoredRead read = readStoredFile();
    warnUnlessTrustworthy(read.health);
    return read;
}

}  // namespace indexfolder
