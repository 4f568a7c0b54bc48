// SPDX-License-Identifier: MIT
// The one read of the stored configuration file that a command makes: its
// health and the stored list, from one read and, for a file that reads
// whole, one parse. The effective list is made from the stored list
// (effectiveListOf), not read again.
#ifndef VELK_INDEXFOLDER_STORED_READ_H
#define VELK_INDEXFOLDER_STORED_READ_H

#include <json/json.h>

#include "stored_file_health.h"

namespace indexfolder {

struct StoredRead {
    StoredFileHealth health;
    // The entries as IndexFolderConfOpen gives them, also of a damaged file;
    // of a whole one without its comments.
    Json::Value list;
};

StoredRead readStoredFile();
// The same, with a warning on standard error when the file is damaged or
// unreadable.
StoredRead readStoredFileWarned();

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_STORED_READ_H
