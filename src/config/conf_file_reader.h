// SPDX-License-Identifier: MIT
// Reading the stored index folder list. Internal: not exported.
#ifndef VELK_CONF_FILE_READER_H
#define VELK_CONF_FILE_READER_H

#include <fcntl.h>

#include <string>

#include <json/json.h>

namespace VELKIndexUtils {

// Flags of the open that reads a file; a failed read logs them. O_NONBLOCK:
// a FIFO or a device put in the file's place must not block the reader.
inline constexpr int kReadOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The whole text of a regular file. 0, or the errno of the failure: ENOENT
// when it is missing, EISDIR or EINVAL when it is not a regular file.
int readRegularFile(const char* path, std::string& text);

// The stored file as a caller read it before an apply took its locks: its
// text, and the list that readsWhole gave for that text. Under the lock the
// file is read again; while it still holds the same text, and that text
// holds no comment, the list is the one the JSON reader would build, and it
// is taken over instead of being read a second time.
struct StoredListSeen {
    std::string text;
    Json::Value list;
};

// The list stored in the configuration file, as the JSON reader builds it
// (comments kept): whatever JSON the file holds, also a damaged part, or an
// empty array when the file is missing, unreadable, not a regular file, or
// holds no JSON value. A UTF-8 byte order mark at the start is skipped.
// `error`, when not null, receives 0 when the file was read or is not there,
// else the errno of the failed read: then what is stored cannot be told.
// `seen`, when not null, is the caller's earlier read (its list is moved out
// when it is taken over).
Json::Value readStoredList(int* error = nullptr, StoredListSeen* seen = nullptr);

// The list that readStoredList gives for a file that holds `text`.
Json::Value storedListOfText(const std::string& text);

}  // namespace VELKIndexUtils

#endif  // VELK_CONF_FILE_READER_H
