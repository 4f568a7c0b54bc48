// SPDX-License-Identifier: MIT
// Reading a file that records owed work: the queue, or the journal of an
// earlier release. Something at its place that cannot be such a record (not
// a regular file, larger than any this library writes) is moved aside, with
// a log line, so that it blocks nothing; one that cannot be read now is
// told apart, since what it owes cannot be told. Internal: not exported.
//
// Each file set aside gets a name of its own beside the fixed name of its
// kind (kOwedQueueSetAsideFile, kJournalSetAsideFile): that name, ".", the
// time in UTC as YYYYMMDDTHHMMSSZ, ".", and a number from 1, as in
// "index_folder.conf.owed.bad.20270104T193000Z.1". No name is ever reused
// or overwritten. The newest kSetAsideFilesKept of each kind are kept for a
// person to look at; older ones are removed.
#ifndef VELK_OWED_FILE_H
#define VELK_OWED_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace VELKIndexUtils {

// The largest record of owed work that is read: far above what 100,000
// folders owe. A larger one cannot be one this library wrote.
inline constexpr off_t kOwedFileLimitBytes = 64 * 1024 * 1024;

enum class OwedFileState {
    None,        // no such file: nothing is owed
    Read,        // read (for a queue: its progress records applied)
    SetAside,    // something that cannot be a record was moved aside (logged)
    Unreadable,  // there, but cannot be read now (logged): what it owes cannot be told
};

struct OwedFileText {
    OwedFileState state = OwedFileState::None;
    int error = 0;              // Unreadable: the errno
    const char* whyAside = "";  // SetAside: why it cannot be a record
    std::string text;
};

// Reads the file at `path` whole; something that cannot be a record goes to
// `asidePath`. The caller holds the apply lock.
OwedFileText readOwedFile(const char* path, const char* asidePath);

// The same checks and the same read, changing nothing and logging nothing:
// SetAside tells that readOwedFile would move the file aside. For a look
// that takes no lock (a dry run).
OwedFileText lookAtOwedFile(const char* path);

// How many files set aside of one kind are kept, the one just set aside
// among them.
inline constexpr size_t kSetAsideFilesKept = 5;

// Moves the file at `path` to a new name of the kind whose fixed name is
// `asidePath`, logging why (484), or the failure (230), and then removes the
// oldest of that kind beyond kSetAsideFilesKept (489 each; 230 for one that
// stays). Returns the new name, or "" when the file stayed where it was.
// The caller holds the apply lock.
std::string setOwedFileAside(const char* path, const char* asidePath, const char* why);

// What a reader makes of a record that cannot be one and could not be set
// aside (setOwedFileAside gave "", errno its failure): Unreadable with that
// error. What it owes cannot be told while it stays at its place, so it is
// never taken for "nothing owed": that would read it again and again, and a
// later write of the queue would replace what nobody looked at.
OwedFileText stuckInPlace();

// The files set aside of the kind whose fixed name is `asidePath`, oldest
// first: a file at the fixed name itself (earlier releases set every file
// aside there), then the named ones by their time and number. A name of
// any other shape is none of them. Only looks.
struct SetAsideFiles {
    std::string folder;  // where they are: the folder of `asidePath`
    std::vector<std::string> paths;
    int error = 0;  // the folder cannot be read now (the errno): paths is empty
};
SetAsideFiles setAsideFilesOf(const char* asidePath);

}  // namespace VELKIndexUtils

#endif  // VELK_OWED_FILE_H
