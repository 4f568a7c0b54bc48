// SPDX-License-Identifier: MIT
#include "apply/apply_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <type_traits>

#include "apply/legacy_journal.h"
#include "apply/owed_queue.h"
#include "apply/classification.h"
#include "apply/folder_list.h"
#include "config/atomic_replace.h"
#include "config/conf_file_reader.h"
#include "config/utf8_validity.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"
#include "path/entry_path.h"
#include "posix/system_calls.h"

namespace VELKIndexUtils {

namespace {

// Notes the first entry that cannot be checked now. Only a definite answer
// sets an entry aside; for this one the apply is refused, so that the caller
// can try again.
void noteUncheckable(std::optional<std::string_view> path, CallerList list,
                     const FolderCheck& check, ApplyPlan& plan)
{
    if (!plan.uncheckable) {
        plan.uncheckable = UncheckableFolder{std::string(path.value_or("")), list, check.failure};
    }
}

void noteIfLeadingOut(std::optional<std::string_view> path, const FolderCheck& check,
                      ApplyPlan& plan)
{
    if (check.state == FolderState::OutsideShares) {
        plan.noteLeadingOut(path.value_or(""), check.leadsTo);
    }
}

// The set of the stored list's paths, made once and only when asked: an
// apply with nothing set aside and no changed entries never asks whether a
// path is stored. When the stored list is the new list as the caller gave
// it (StoredListSeen::matched), the set is made from the new list's paths.
class StoredPaths {
public:
    explicit StoredPaths(const Json::Value& stored) : stored_(&stored) {}
    explicit StoredPaths(const EntryPaths& newPaths) : given_(&newPaths) {}

    const PathSet& set()
    {
        if (!set_) {
            given_ != nullptr ? set_.emplace(*given_) : set_.emplace(*stored_);
        }
        return *set_;
    }

    bool holds(std::optional<std::string_view> path)
    {
        return path && !path->empty() && set().contains(*path);
    }

    // Frees the set once no path is asked for any more: the classification
    // makes its copies next, and the set of 100,000 paths is megabytes.
    void release() { set_.reset(); }

private:
    const Json::Value* stored_ = nullptr;
    const EntryPaths* given_ = nullptr;
    std::optional<PathSet> set_;
};

// A list the plan keeps, with its side table of paths. When every entry is
// kept (the common apply) the caller's array is kept whole, moved rather
// than rebuilt entry by entry, and its paths are the caller's table.
struct KeptList {
    Json::Value list{Json::arrayValue};
    EntryPaths paths;
    bool whole = false;

    const EntryPaths& pathsOr(const EntryPaths& wholeListPaths) const
    {
        return whole ? wholeListPaths : paths;
    }
};

// What a first pass over a list decided of an entry that it does not simply
// keep: set aside, and whether it stays in the list all the same.
struct AsideEntry {
    size_t index;
    FolderState state;
    bool keptStored;
};

// The second pass: the entries of `list` that are not set aside, and the set
// aside ones into plan.setAside, all moved and in the list's order.
KeptList keptAndSetAside(Json::Value& list, const EntryPaths& paths,
                         const std::vector<AsideEntry>& aside, CallerList which, ApplyPlan& plan)
{
    KeptList kept;
    if (aside.empty()) {
        if (list.isArray()) {  // null, or {} for no changed entries, keeps none
            kept.list = std::move(list);
        }
        kept.whole = true;
        return kept;
    }
    kept.paths.reserve(paths.size());
    auto next = aside.begin();
    size_t index = 0;
    for (Json::Value& entry : list) {
        const auto path = paths.pathOf(index);
        if (next == aside.end() || next->index != index) {
            kept.list.append(std::move(entry));
            kept.paths.append(path);
        } else if (next->keptStored) {
            plan.setAside.push_back({entry, which, next->state, true});
            kept.list.append(std::move(entry));
            kept.paths.append(path);
            ++next;
        } else {
            plan.setAside.push_back({std::move(entry), which, next->state, false});
            ++next;
        }
        ++index;
    }
    return kept;
}

// The new list's entries that the apply keeps: those whose folder is there,
// and those that cannot be told now but are stored already (a volume not
// mounted yet, a failed read, must not erase what the administrator set).
// An entry gone for certain is set aside with its reason; one that is not
// stored and cannot be checked now refuses the apply. Entries are moved,
// never copied, except the record of a kept entry that could not be
// checked. The list is taken by value: what is left of it, an array of
// emptied elements, is freed on return, before the classification makes its
// copies.
// A check is kept in the plan's table only when it may be asked again: by a
// changed entry, or, for an entry set aside that is stored, by its deleted
// step.
KeptList keepNewEntries(Json::Value list, const EntryPaths& paths, StoredPaths& stored,
                        bool changedGiven, ApplyPlan& plan)
{
    std::vector<AsideEntry> aside;
    for (size_t index = 0; index < paths.size(); ++index) {
        const auto path = paths.pathOf(index);
        const FolderCheck check = plan.checkEntryFolder(path, changedGiven);
        if (check.state == FolderState::Present) {
            continue;
        }
        noteIfLeadingOut(path, check, plan);
        if (isGone(check.state) && !changedGiven && stored.holds(path)) {
            plan.keepFolderCheck(path, check);
        }
        const bool keptStored = !isGone(check.state) && stored.holds(path);
        if (!isGone(check.state) && !keptStored && check.state == FolderState::Unreadable) {
            noteUncheckable(path, CallerList::NewList, check, plan);
        }
        aside.push_back({index, check.state, keptStored});
    }
    return keptAndSetAside(list, paths, aside, CallerList::NewList, plan);
}

// The changed entries that can be reindexed now. One gone for certain (its
// volume not mounted included) is set aside; one that cannot be checked now
// refuses the apply, also when it is stored: the caller asked for a reindex
// that cannot be done now, and the new list would be stored with its new
// media types while the indexer never saw them.
KeptList keepChangedEntries(Json::Value list, const EntryPaths& paths, ApplyPlan& plan)
{
    std::vector<AsideEntry> aside;
    for (size_t index = 0; index < paths.size(); ++index) {
        const auto path = paths.pathOf(index);
        const FolderCheck check = plan.checkEntryFolder(path, false);
        if (check.state == FolderState::Present) {
            continue;
        }
        noteIfLeadingOut(path, check, plan);
        if (check.state == FolderState::Unreadable) {
            noteUncheckable(path, CallerList::ChangedEntries, check, plan);
        }
        aside.push_back({index, check.state, false});
    }
    return keptAndSetAside(list, paths, aside, CallerList::ChangedEntries, plan);
}

// The deleted entries when the stored list is the new list as given: the
// stored entries that the kept list no longer holds are the new list's
// entries set aside, in the list's order, less any whose path a kept entry
// has too (one given twice). The stored list itself is never copied.
void deletedOfNewList(IndexFolderAction& action, const ApplyPlan& plan, const EntryPaths& keptPaths)
{
    action.deletedFolders = Json::Value(Json::arrayValue);
    std::optional<PathSet> kept;
    for (const SetAsideEntry& aside : plan.setAside) {
        if (aside.list != CallerList::NewList || aside.keptStored) {
            continue;
        }
        const auto path = identifyingPath(aside.entry);
        if (!path) {
            continue;
        }
        if (!kept) {
            kept.emplace(keptPaths);
        }
        if (!kept->contains(*path)) {
            action.deletedFolders.append(aside.entry);
        }
    }
}

PlanRefusal refusalOfInputs(const Json::Value& newList, const Json::Value& changedEntries)
{
    // Read as a list without entries, a value that is not a list would
    // remove the stored list, or reindex nothing while the caller is told it
    // worked.
    if (!isListOrNull(newList)) {
        return PlanRefusal::NewListNotAList;
    }
    if (!isChangedEntriesInput(changedEntries)) {
        return PlanRefusal::ChangedNotAList;
    }
    return PlanRefusal::None;
}

}  // namespace

ApplyPlan planApply(IndexFolderAction& action, Json::Value&& newList, Json::Value&& changedEntries,
                    StoredListSeen* seen, const EntryPaths* givenPaths)
{
    // Taken out of the arguments first: a caller may pass this object's own
    // members.
    Json::Value newInput = std::move(newList);
    Json::Value changedInput = std::move(changedEntries);

    ApplyPlan plan;
    action.oldFolders = readStoredList(&plan.storedListError, seen);
    const bool storedIsNew = seen != nullptr && seen->matched;
    action.addedFolders = Json::Value(Json::arrayValue);
    action.deletedFolders = Json::Value(Json::arrayValue);
    action.updatedFolders = Json::Value(Json::arrayValue);
    plan.refusal = refusalOfInputs(newInput, changedInput);
    if (plan.refusal == PlanRefusal::None && plan.storedListError != 0) {
        // Read as the empty list it would miss every deletion and drop
        // every stored entry that cannot be checked now.
        plan.refusal = PlanRefusal::StoredListUnreadable;
    }
    if (plan.refusal != PlanRefusal::None) {
        action.newFolders = std::move(newInput);
        action.changedFolders = std::move(changedInput);
        return plan;
    }
    const bool changedGiven = !entriesOf(changedInput).empty();
    if (changedGiven) {
        plan.expectFolders(entriesOf(newInput).size());  // each new entry's check is kept
    }
    // The new list's paths outlive its array: they point into the entries,
    // which move into the kept list or the plan.
    // A caller's table that does not fit the list (it cannot be its own)
    // is not taken.
    std::optional<EntryPaths> ownPaths;
    const bool fits = givenPaths != nullptr && givenPaths->size() == entriesOf(newInput).size();
    const EntryPaths& newPaths = fits ? *givenPaths : ownPaths.emplace(newInput);
    StoredPaths storedPaths = storedIsNew ? StoredPaths(newPaths) : StoredPaths(action.oldFolders);
    KeptList kept = keepNewEntries(std::move(newInput), newPaths, storedPaths, changedGiven, plan);
    action.newFolders = std::move(kept.list);
    // Held until the changed entries are classified, then freed.
    std::optional<EntryPaths> changedPaths(std::in_place, changedInput);
    KeptList changed = keepChangedEntries(std::move(changedInput), *changedPaths, plan);
    action.changedFolders = std::move(changed.list);
    if (const auto withdrawn = plan.shares.withdrawnAbsence()) {
        // A later answer showed the walks cut short: the share taken for
        // absent may exist, and dropping its entries could erase them.
        plan.uncheckable =
            UncheckableFolder{"/" + withdrawn->share, CallerList::NewList, withdrawn->failure};
        plan.refusal = PlanRefusal::FolderUncheckable;
        return plan;
    }
    if (plan.shares.databaseUnusable()) {
        // Whether the shares that could not be looked up exist cannot be
        // told: dropping their entries could erase them for good.
        plan.refusal = PlanRefusal::ShareServiceUnusable;
        return plan;
    }
    if (plan.uncheckable) {
        plan.refusal = PlanRefusal::FolderUncheckable;
        return plan;
    }
    const EntryPaths& keptChangedPaths = changed.pathsOr(*changedPaths);
    if (keptChangedPaths.size() != 0) {
        classifyChanged(action, keptChangedPaths, storedPaths.set());
    }
    // What only the changed entries needed is freed before the deleted ones
    // are copied.
    storedPaths.release();
    changedPaths.reset();
    changed = KeptList();
    if (storedIsNew) {
        deletedOfNewList(action, plan, kept.pathsOr(newPaths));
    } else {
        classifyDeleted(action, kept.pathsOr(newPaths));
    }
    plan.file = action.newFolders.empty() ? FileStep::Remove : FileStep::Write;
    return plan;
}

// The table's keys point into entries that are moved into the kept lists
// and into setAside, whose vector must move them when it grows, not copy.
static_assert(std::is_nothrow_move_constructible_v<SetAsideEntry>);

FolderCheck ApplyPlan::checkEntryFolder(std::optional<std::string_view> path, bool keep)
{
    // An entry refused for its form (a "path" that is no string, or not
    // UTF-8: kept, it would be saved altered and no longer name its folder)
    // says nothing of the folder of its path: not kept.
    if (!path || !isValidUtf8(*path)) {
        return {FolderState::Refused, {}, {}};
    }
    if (const FoundFolder* found = folders_.find(*path)) {
        return {found->state, found->failure, {}};
    }
    FolderCheck check = checkFolderOfPath(*path, shares);
    if (keep) {
        folders_.keep(*path, FoundFolder{check.state, check.failure});
    }
    return check;
}

FolderState ApplyPlan::checkedState(std::string_view sharePath, bool keep, bool copyKey)
{
    if (const FoundFolder* found = folders_.find(sharePath)) {
        return found->state;
    }
    const FolderCheck check = checkFolderOfPath(sharePath, shares);
    if (keep) {
        const std::string_view key =
            copyKey ? std::string_view(ownKeys_.emplace_front(sharePath)) : sharePath;
        folders_.keep(key, FoundFolder{check.state, check.failure});
    }
    return check.state;
}

FolderState ApplyPlan::folderStateOf(std::string_view sharePath)
{
    return checkedState(sharePath, true, true);
}

void ApplyPlan::keepFolderCheck(std::optional<std::string_view> path, const FolderCheck& check)
{
    if (path) {
        folders_.keep(*path, FoundFolder{check.state, check.failure});
    }
}

void ApplyPlan::expectFolders(size_t count)
{
    folders_.reserve(count);
}

void ApplyPlan::forgetPresentFolders()
{
    folders_.keepOnly([](const FoundFolder& found) { return found.state != FolderState::Present; });
}

void ApplyPlan::forgetFolderChecks()
{
    folders_ = FolderTable();
    ownKeys_.clear();
}

void ApplyPlan::noteLeadingOut(std::string_view path, const std::string& leadsTo)
{
    if (leadingOutPaths_.emplace(path).second) {
        leadingOut.push_back({std::string(path), leadsTo});
    }
}

FolderState ApplyPlan::stepFolderState(OwedSection section, std::string_view sharePath)
{
    return section == OwedSection::Deleted ? folderStateOf(sharePath) : FolderState::Present;
}

std::function<bool(std::string_view sharePath)> ApplyPlan::runsOwedIn(OwedSection section)
{
    return [this, section](std::string_view sharePath) {
        if (section != OwedSection::Deleted) {
            return owesRunsIn(FolderState::Present);
        }
        return owesRunsIn(checkedState(sharePath, keepStepChecks, false));
    };
}

void logPlanRefusal(const ApplyPlan& plan)
{
    if (plan.refusal == PlanRefusal::FolderUncheckable) {
        VELK_LOG(kFolderUncheckable, plan.uncheckable->path.c_str(),
                 describe(plan.uncheckable->failure).c_str());
    }
    if (plan.refusal != PlanRefusal::None) {
        return;  // nothing is set aside by an apply that changes nothing
    }
    for (const LeadingOut& out : plan.leadingOut) {
        VELK_LOG(kFolderLeadsOut, out.path.c_str(), out.leadsTo.c_str());
    }
}

bool applyWorkOwed()
{
    return owedQueuePresent() || legacyJournalPresent();
}

namespace {

// The lock files are opened for writing and created when missing.
int lockAccessError(const char* path)
{
    if (posix::sys.faccessat(AT_FDCWD, path, F_OK, AT_EACCESS) != 0) {
        return posix::sys.faccessat(AT_FDCWD, paths::kConfDir, W_OK | X_OK, AT_EACCESS) == 0
                   ? 0
                   : errno;
    }
    return posix::sys.faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

StoreAccess storeAccessError(bool queueSetAside)
{
    if (const int error = replaceAccessError(paths::kConfFile)) {
        return {error, paths::kConfFile};
    }
    // What is moved aside leaves its place free in the same folder.
    const int queueError =
        !queueSetAside ? replaceAccessError(paths::kOwedQueueFile)
        : posix::sys.faccessat(AT_FDCWD, paths::kConfDir, W_OK | X_OK, AT_EACCESS) == 0 ? 0
                                                                                        : errno;
    if (queueError != 0) {
        return {queueError, paths::kOwedQueueFile};
    }
    for (const char* lock : {paths::kConfLockFile, paths::kApplyLockFile}) {
        if (const int error = lockAccessError(lock)) {
            return {error, lock};
        }
    }
    return {};
}

}  // namespace VELKIndexUtils
