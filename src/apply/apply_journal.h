// The apply journal: the work an apply still owes once it stores its list.
// It is written, as crash-safe as the list itself, before the list is
// stored, and removed only after the apply's last step, so an apply that is
// interrupted anywhere in between (killed, out of memory, a share that
// cannot be stored) leaves it behind for the next apply or for
// RecoverIndexFolderApply() to finish. Internal: not exported.
//
// The file, beside the configuration file, holds one JSON object:
// {"deleted": [paths], "added": [paths], "updated": [paths]}, the share
// paths whose folders still need their "-D" and "-A" runs, in that order.
// That the share bits must follow the stored list is owed by every journal;
// an apply that owes no run writes none, since every apply and every
// recovery brings the bits in step.
#ifndef VELK_APPLY_JOURNAL_H
#define VELK_APPLY_JOURNAL_H

#include <string>
#include <vector>

#include <velk/indexutils.h>

namespace VELKIndexUtils {

// Whether the apply whose classified lists `action` holds owes any indexer
// run. One that owes none needs no journal: every apply and every recovery
// brings the share bits in step anyway.
bool owesRuns(const IndexFolderAction& action);

// Records the work of the apply whose classified lists `action` holds.
// 0, or -1 with the open or write message logged (nothing is recorded then).
int writeJournal(const IndexFolderAction& action);

// Whether a journal is there (whatever it holds), or may be: a failure to
// look other than "no such file" counts as there.
bool journalPresent();

struct OwedWork {
    // False for a journal that makes no sense (damaged text, not a regular
    // file): it owes the share bits only.
    bool readable = false;
    // The errno when the journal is there but cannot be read now (EACCES,
    // EIO, ...): what it owes cannot be told, so nothing may be dropped.
    int readError = 0;
    std::vector<std::string> deleted;
    std::vector<std::string> added;
    std::vector<std::string> updated;
};

// What the journal owes. Call only when journalPresent().
OwedWork readJournal();

// Removes the journal and syncs its directory: 0 (also when there was none),
// or -1 with the failure logged.
int removeJournal();

}  // namespace VELKIndexUtils

#endif  // VELK_APPLY_JOURNAL_H
