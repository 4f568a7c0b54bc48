// SPDX-License-Identifier: MIT
// Exit statuses of velk-indexfolder. The help text, the manual and the README
// list the same five.
#ifndef VELK_INDEXFOLDER_EXIT_STATUS_H
#define VELK_INDEXFOLDER_EXIT_STATUS_H

namespace indexfolder {

inline constexpr int kExitSuccess = 0;
// A negative answer or findings (find: not covered; default: no entry;
// check: something to look at; list, stored: the stored file is damaged or
// unreadable), or an operation that failed (apply: the list could not be
// stored, also with --force over a stored file that cannot be read; recover:
// the owed work could not be finished).
inline constexpr int kExitNegative = 1;
// A usage error or an input that is refused; nothing was changed. For find
// also a folder or share that does not exist.
inline constexpr int kExitUnusable = 2;
// The command itself failed: its output could not be written, or an
// unexpected internal failure (out of memory, ...). Never an answer. For
// apply also when the list was stored but the report could not be written.
inline constexpr int kExitFailure = 3;
// apply: the list was stored, and some of its work is still owed (the next
// apply or recover does it). Never 1, which says the list was not stored.
inline constexpr int kExitStoredWorkOwed = 4;

}  // namespace indexfolder

#endif  // VELK_INDEXFOLDER_EXIT_STATUS_H
