// Reading the stored index folder list. Internal: not exported.
#ifndef VELK_CONF_FILE_READER_H
#define VELK_CONF_FILE_READER_H

#include <string>

#include <json/json.h>

namespace VELKIndexUtils {

// The whole text of a regular file, read without blocking on a FIFO or a
// device put in its place. False when the path is missing, unreadable or not
// a regular file.
bool readRegularFile(const char* path, std::string& text);

// The list stored in the configuration file, as the JSON reader builds it
// (comments kept): whatever JSON the file holds, also a damaged part, or an
// empty array when the file is missing, unreadable, not a regular file, or
// holds no JSON value. A UTF-8 byte order mark at the start is skipped.
Json::Value readStoredList();

}  // namespace VELKIndexUtils

#endif  // VELK_CONF_FILE_READER_H
