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
// A caller whose new list was read from the very text it found in the file
// (`isNewList`) hands no list: building a copy of 100,000 entries costs more
// than the rest of an unchanged apply. While the file still holds that text,
// the stored list is then the caller's new list as it was given, and
// `matched` tells the apply so.
struct StoredListSeen {
    std::string text;
    Json::Value list;
    bool isNewList = false;
    bool matched = false;
};

// The list stored in the configuration file, as the JSON reader builds it
// (comments kept): whatever JSON the file holds, also a damaged part, or an
// empty array when the file is missing, unreadable, not a regular file, or
// holds no JSON value. A UTF-8 byte order mark at the start is skipped.
// `error`, when not null, receives 0 when the file was read or is not there,
// else the errno of the failed read: then what is stored cannot be told.
// `seen`, when not null, is the caller's earlier read (its list is moved out
// when it is taken over). When it is the text of the caller's new list and
// the file still holds it, seen->matched is set and an empty array is
// returned: the stored list is the new list, which the caller holds.
Json::Value readStoredList(int* error = nullptr, StoredListSeen* seen = nullptr);

// The list that readStoredList gives for a file that holds `text`.
Json::Value storedListOfText(const std::string& text);

}  // namespace VELKIndexUtils

#endif  // VELK_CONF_FILE_READER_H
