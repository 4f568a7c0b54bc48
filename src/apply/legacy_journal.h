// SPDX-License-Identifier: MIT
// The journal that earlier releases wrote in place of the queue of owed
// work: {"deleted": [paths], "added": [paths], "updated": [paths]}, the share
// paths whose folders still needed their "-D" and "-A" runs, and the share
// bits owed by every journal. An apply or a recovery queues what it owes and
// removes it once that is on file. Internal: not exported.
#ifndef VELK_LEGACY_JOURNAL_H
#define VELK_LEGACY_JOURNAL_H

#include "apply/owed_queue.h"

namespace VELKIndexUtils {

struct JournalRead {
    OwedFileState state = OwedFileState::None;  // Read: its work is in the queue, in memory
    int error = 0;                              // Unreadable: the errno
    // False when its text made no sense: it was moved aside (SetAside), and
    // the folders it owed are unknown.
    bool foldersKnown = true;
};

// Adds what a journal owes to `queue`: its folders' pairs and the bit step.
// A journal whose text makes no sense is moved aside to
// kJournalSetAsideFile; it still owes the bit step. The caller holds the
// apply lock.
JournalRead queueLegacyJournal(OwedQueue& queue);

// The same, changing nothing and logging nothing: a journal that would be
// moved aside stays where it is (SetAside tells it). Takes no lock.
JournalRead foreseeLegacyJournal(OwedQueue& queue);

// What queueLegacyJournal would find, changing nothing and logging nothing:
// SetAside for a journal it would move aside. Takes no lock.
OwedFileText lookAtLegacyJournal();

// Whether a journal is there, or may be.
bool legacyJournalPresent();

// Removes the journal: 0 (also when there was none), or -1 logged.
int removeLegacyJournal();

}  // namespace VELKIndexUtils

#endif  // VELK_LEGACY_JOURNAL_H
