// SPDX-License-Identifier: MIT
// The one read of the stored configuration file that a command makes: its
// health and the stored list, from one read and, for a file that reads
// whole, one parse. The effective list is made from the stored list
// (effectiveListOf), not read again.
#ifndef VELK_INDEXFOLDER_STORED_READ_H
#define VELK_INDEXFOLDER_STORED_READ_H

#include <string>

#include <json/json.h>

#include "stored_file/stored_file_health.h"

namespace indexfolder {

struct StoredRead {
    StoredFileHealth health;
    // The entries as IndexFolderConfOpen gives them, also of a damaged file;
    // of a whole one without its comments.
    Json::Value list;
    // The text that was read, when it was asked for and the file reads
    // whole: with `list`, what an apply hands to the library so that it
    // need not parse the same text again under its lock.
    std::string text;
};

enum class StoredText { Drop, Keep };

StoredRead readStoredFile(StoredText keep = StoredText::Drop);

// The read of an apply, whose new list was read from `newText`. A stored
// file that holds the very same text holds the same list: the strict reading
// of the new list already found that text whole (strict JSON, no comment, no
// byte order mark, a list of objects), so it is neither parsed again nor
// copied: `read.list` is left null, and the new list stands for it. The text
// is kept.
struct StoredReadOfApply {
    StoredRead read;
    bool sameAsNew = false;  // the stored text is the new list's text
};
StoredReadOfApply readStoredFileBeside(const std::string& newText);
// The same, with a warning on standard error when the file is damaged or
// unreadable.
StoredRead readStoredFileWarned();

// The effective list made from `stored` (as effectiveListOf gives it), for
// output that an apply takes back: each entry that stands for a stored one
// is that stored entry as it is stored, so that the new list an apply is
// given holds the stored bytes. A stored entry that is not a default entry
// comes without the null "default" the library's read adds to it; a default
// entry that a stored one gave its media types is that stored entry, with
// its own spelling of the path ("/photo/") and its own name. Default
// entries that no stored entry stands for stay as the library derives them.
Json::Value effectiveListAsStored(const Json::Value& stored);

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_STORED_READ_H
