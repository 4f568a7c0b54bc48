// SPDX-License-Identifier: MIT
// What velk-indexfolder uses of the library beyond <velk/indexutils.h>: the
// whole of it, and the only header of the library's internals that the
// command includes (scripts/check-includes refuses any other from tools/).
// The functions named below are exported under the private version node of
// this release (cmake/velkindexutils.map.in names each one); everything else
// the command takes from here is inline: constants, types, and their inline
// members. No program but the command may use it.
//
// A header of the internals is included here only for what the command
// needs of it; each one says what that is. A new need of the command is
// added here, with its function named in the private node, and nowhere else.
#ifndef VELK_COMMAND_INTERFACE_H
#define VELK_COMMAND_INTERFACE_H

#include <velk/indexutils.h>

// An apply and its dry run: planApply, applyIndexFolders, ApplyPlan and
// ApplyOutcome with the plan's refusals and steps; storeAccessError, what a
// store that was refused meets.
#include "apply/apply_plan.h"
// The steps that the queue of owed work holds and will carry out before a
// new apply: foreseeOwedSteps, OwedForesight, commandLineOf (an indexer
// run as its command line).
#include "apply/owed_steps.h"
// Each entry's "path" of a list, taken once (EntryPaths, inline): the
// changed entries are found with it.
#include "apply/entry_paths.h"
// Share bits out of step with a list: shareBitsOutOfStep, ShareBitChange.
#include "apply/share_bits.h"
// The recovery, told step by step: recoverIndexFolderApplyTelling,
// RecoveryAccount, OwedRecordTrouble.
#include "apply/apply_recovery.h"
// The worker's steps as they start (the progress line): setWorkObserver,
// WorkEvent.
#include "apply/work_observer.h"
// The worker as a look without a lock shows it: readWorkStatus, WorkStatus.
#include "apply/work_status.h"
// The device check's findings: checkDeviceAgainstList.
#include "check/device_findings.h"
// The stored file: readRegularFile (its whole text), storedListOfText (the
// list the library takes from that text), StoredListSeen (that read handed
// on to an apply); effectiveListOf, the effective list of a stored one.
#include "config/conf_file_reader.h"
#include "config/effective_list.h"
// The apply lock's wait (kLockWaitSeconds) and the fixed paths (paths::).
#include "config/file_lock.h"
#include "config/fixed_paths.h"
// isValidUtf8: a name shown in a table or a message is checked first.
#include "config/utf8_validity.h"
// Folder states and share failures, and their words: folderStateOfPath,
// FolderState, describe.
#include "folders/folder_state.h"
// The JSON core, so that the command and the library read and write every
// text alike: the strict reading of an input (readStrictJson, JsonProblem,
// JsonRules, kMaxJsonDepth), the verdict on a stored text
// (storedTextProblem), the quoting of input in messages (quotablePart,
// cutNote, jsonTypeName) and the styled writer (styledText,
// styledTextWithin, the layouts). The quick reader and the full strict
// reading are the command's tests' and benchmarks' (readPlainJson,
// parseStrictJsonFully, readerProblem): inline or linked in there.
#include "json/plain_reader.h"
#include "json/quoted_text.h"
#include "json/reader_rules.h"
#include "json/stored_text.h"
#include "json/strict_reading.h"
#include "json/styled_writer.h"
// The library's lines to the system log, shown by the command too:
// setLogLineObserver.
#include "log/log_line_observer.h"
// An entry's "path" as text: entryPathView.
#include "path/entry_path.h"
// The kernel's table of held locks (kLockTablePath), which check's findings
// name when they cannot read it.
#include "posix/held_locks.h"
// A write that is finished or failed, never half done: writeAll.
#include "posix/write_all.h"
// The share look-ups of find and of the completion: ShareRecordCache and
// its diskPathOf, walkShareRecords.
#include "shares/share_record_cache.h"
#include "shares/share_walk.h"

#endif  // VELK_COMMAND_INTERFACE_H
