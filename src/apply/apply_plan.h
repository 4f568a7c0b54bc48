// SPDX-License-Identifier: MIT
// The plan of an apply, computed once: which entries of the caller's lists
// are kept, which are set aside and why, what becomes of the configuration
// file, which indexer runs follow in which order, and what the share bits
// must become. onApply carries the plan out; velk-indexfolder prints the
// same plan for a dry run and for the report of a real apply. Internal: not
// exported.
#ifndef VELK_APPLY_PLAN_H
#define VELK_APPLY_PLAN_H

#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <json/json.h>
#include <velk/indexutils.h>

#include "apply/entry_paths.h"
#include "apply/folder_table.h"
#include "apply/indexer_runs.h"
#include "apply/owed_queue.h"
#include "apply/share_bits.h"
#include "apply/step_account.h"
#include "config/conf_file_reader.h"
#include "folders/folder_state.h"
#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

// The two lists a caller hands to an apply.
enum class CallerList { NewList, ChangedEntries };

// An entry of a caller's list that the apply does not take as given.
struct SetAsideEntry {
    Json::Value entry;  // the entry as the caller gave it
    CallerList list;
    FolderState state;  // why: never FolderState::Present
    // New list only: the folder cannot be checked now, but the stored list
    // holds the same "path", so the entry stays stored as it was.
    bool keptStored = false;
};

// A new or changed entry set aside because its folder leads out of the
// shares.
struct LeadingOut {
    std::string path;     // the entry's "path"
    std::string leadsTo;  // its folder's real path, links resolved
};

// A new or changed entry whose folder cannot be checked now.
struct UncheckableFolder {
    std::string path;  // the entry's "path"
    CallerList list;
    ShareFailure failure;  // what could not answer
};

// Why an apply does nothing at all.
enum class PlanRefusal {
    None,
    NewListNotAList,       // the new list is neither an array nor null
    ChangedNotAList,       // the changed entries are neither an array, null nor {}
    ShareServiceUnusable,  // a share could not be looked up and the share
                           // database cannot be opened to tell whether it exists
    StoredListUnreadable,  // the configuration file is there but cannot be read:
                           // what is stored, and so what was deleted, cannot be told
    FolderUncheckable,     // the folder of a new entry that is not stored yet, or of
                           // a changed entry, cannot be checked now (a read error,
                           // no memory or descriptors, a failed share look-up):
                           // set aside, it would be lost or not reindexed while
                           // the caller is told it worked
};

// What the store does with the filtered new list.
enum class FileStep { Write, Remove };

class ApplyPlan {
public:
    PlanRefusal refusal = PlanRefusal::None;
    // The errno of the failed read, for StoredListUnreadable.
    int storedListError = 0;
    // The first entry that could not be checked, for FolderUncheckable.
    std::optional<UncheckableFolder> uncheckable;
    // In the order of the caller's lists: the new list's, then the changed
    // entries'.
    std::vector<SetAsideEntry> setAside;
    FileStep file = FileStep::Write;
    // The entries of setAside whose folder leads out of the shares, each
    // "path" once (an entry of both lists, or a path given twice, too), in
    // the order of the caller's lists.
    std::vector<LeadingOut> leadingOut;

    // Every share look-up of the apply goes through here, once per share.
    ShareRecordCache shares;

    // The folder of an entry of the caller's lists, checked once per apply:
    // the table's answer when it has one, else a check made now, kept in the
    // table when `keep` (for an entry of the other list, or a path given
    // twice). `path` is the entry's "path" as its side table took it
    // (EntryPaths::pathOf); the table's key points into `entry`, which must
    // stay (moved, not freed) as long as the plan is used. An answer from the
    // table carries no leadsTo: the first check noted it in leadingOut.
    FolderCheck checkEntryFolder(std::optional<std::string_view> path, bool keep);

    // Keeps a check made without `keep` after all, keyed as above.
    void keepFolderCheck(std::optional<std::string_view> path, const FolderCheck& check);

    // Whether runsOwedIn keeps the checks of deleted folders it makes: for a
    // dry run, whose foresight asks for each of them again. A real apply
    // asks once, and the check right before each run is its own.
    bool keepStepChecks = false;

    // The state of the folder of a share path as this apply found it: the
    // table's, else a check through `shares` made now and kept (the path is
    // copied).
    FolderState folderStateOf(std::string_view sharePath);

    // The state of the folder of a step in `section`: every added and
    // updated folder is present (the plan keeps only the changed entries
    // whose folder is); a deleted one is what folderStateOf tells.
    FolderState stepFolderState(OwedSection section, std::string_view sharePath);

    // Whether the folder of a step in `section` is owed runs, decided as
    // stepFolderState tells. The path must point into an entry of the
    // classified lists, which outlive the plan's use: the table keeps the
    // view, not a copy.
    std::function<bool(std::string_view sharePath)> runsOwedIn(OwedSection section);

    // Notes an entry set aside as OutsideShares for leadingOut, unless its
    // path is there already.
    void noteLeadingOut(std::string_view path, const std::string& leadsTo);

    // Makes room in the table for `count` folders at once.
    void expectFolders(size_t count);

    // Once the lists are classified, an apply asks the table only for
    // deleted folders, and a folder found present is a kept entry's, never
    // a deleted one's: only the other answers stay (with changed entries
    // given, the table held every new entry's).
    void forgetPresentFolders();

    // Frees the table of folder checks once no step is decided by it any
    // more: an apply whose steps are queued checks each folder anew right
    // before its run, and the table of 100,000 folders is megabytes.
    void forgetFolderChecks();

private:
    // The table's answer for `sharePath`, else a check made now, kept when
    // `keep` (under a copy of the path when `copyKey`).
    FolderState checkedState(std::string_view sharePath, bool keep, bool copyKey);

    // Every folder checked in this apply, by share path.
    FolderTable folders_;
    // The keys of folders_ that no entry holds (a list: it allocates
    // nothing until a key is added, and never moves one).
    std::forward_list<std::string> ownKeys_;
    // The paths in leadingOut.
    std::unordered_set<std::string> leadingOutPaths_;
};

// Classifies the lists as an apply does, against the stored list, and
// fills the six lists of `action`. Only reads: no lock, no file written, no
// signal, no run, no share record stored. The lists are taken by move:
// entries are moved, never copied, into `action` or the plan. `seen`, when
// not null, is the caller's own read of the stored file (readStoredList);
// when it was the text of the new list and the file still holds it, the
// stored list is the new list as given, and action.oldFolders is left an
// empty array rather than a copy of it. `newPaths`, when not null, is the
// side table of the new list's paths that the caller took already (its
// views into newList, which is moved, not copied, stay valid).
ApplyPlan planApply(IndexFolderAction& action, Json::Value&& newList, Json::Value&& changedEntries,
                    StoredListSeen* seen = nullptr, const EntryPaths* newPaths = nullptr);

// What the system log must hear of a plan before it is carried out. For a
// plan refused because a folder cannot be checked: that folder and what
// failed (466; the apply's 473 follows); other refusals log their cause
// where it is met. For a plan that is carried out: each entry it sets aside
// because its folder leads out of the shares, once a path (490), since the
// apply drops it from the list and runs nothing for it. planApply itself
// never logs: a dry run writes nothing to the system log.
void logPlanRefusal(const ApplyPlan& plan);

// What a caller of applyIndexFolders wants told besides the result.
enum class ApplyTelling {
    ResultOnly,  // the result, stored, workOwed and the hand-over: onApply's
    Everything,  // also the share bits stored and the account of the steps
};

// What a real apply did, for a caller that reports it.
struct ApplyOutcome {
    int result = 1;         // as onApply returns it
    bool stored = false;    // the list was stored or the file removed
    bool workOwed = false;  // some step failed after the store: the queue
                            // keeps what the next apply or a recovery finishes
    // ApplyTelling::Everything only: the bits stored by this apply, and the
    // owed steps carried out, in order, and those left owed.
    std::vector<ShareBitChange> shareBitsChanged;
    StepAccount steps;
    // Another apply was the worker: this one's steps were handed to it (its
    // pid when known, else 0), and nothing was carried out here.
    bool handedOver = false;
    pid_t worker = 0;
    // The worker's current run had lasted longer than the bounded wait when
    // the steps were handed over: it may hang (logged, and workOwed).
    bool workerRunLong = false;
};

// The whole apply, exactly as onApply does it, for a caller that also wants
// the plan that was carried out (put into *plan when it is not null), that
// read the stored file before the apply took its locks (`seen`, as
// planApply takes it, with its side table of the new list's paths), and
// that wants to be told what `telling` asks.
ApplyOutcome applyIndexFolders(IndexFolderAction& action, Json::Value&& newList,
                               Json::Value&& changedEntries, ApplyPlan* plan,
                               StoredListSeen* seen = nullptr,
                               ApplyTelling telling = ApplyTelling::ResultOnly,
                               const EntryPaths* newPaths = nullptr);

// True when earlier applies left work that is still owed (or may have: a
// queue that cannot be looked at counts).
bool applyWorkOwed();

// Whether the configuration file can be stored (or removed) now, with the
// queue beside it and the locks: error 0; else the errno that the store
// would meet (EACCES, EROFS, ...) and the file it would meet it at. With
// `queueSetAside`, what is at the queue's place would be moved aside first,
// so that only the queue's folder counts. Only looks.
struct StoreAccess {
    int error = 0;
    const char* file = nullptr;
};
StoreAccess storeAccessError(bool queueSetAside);

}  // namespace VELKIndexUtils

#endif  // VELK_APPLY_PLAN_H
