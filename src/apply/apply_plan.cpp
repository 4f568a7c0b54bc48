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
void noteUncheckable(const Json::Value& entry, CallerList list, const FolderCheck& check,
                     ApplyPlan& plan)
{
    if (!plan.uncheckable) {
        const auto path = entryPathView(entry);
        plan.uncheckable = UncheckableFolder{std::string(path.value_or("")), list, check.failure};
    }
}

void noteIfLeadingOut(const Json::Value& entry, const FolderCheck& check, ApplyPlan& plan)
{
    if (check.state == FolderState::OutsideShares) {
        plan.noteLeadingOut(entryPathView(entry).value_or(""), check.leadsTo);
    }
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
Json::Value keepNewEntries(Json::Value list, const Json::Value& stored, bool changedGiven,
                           ApplyPlan& plan)
{
    Json::Value kept(Json::arrayValue);
    std::optional<PathSet> storedPaths;
    const auto isStored = [&](const Json::Value& entry) {
        if (!storedPaths) {
            storedPaths.emplace(stored);
        }
        const auto path = identifyingPath(entry);
        return path && storedPaths->contains(*path);
    };
    for (Json::Value& entry : list) {
        const FolderCheck check = plan.checkEntryFolder(entry, changedGiven);
        if (check.state == FolderState::Present) {
            kept.append(std::move(entry));
            continue;
        }
        noteIfLeadingOut(entry, check, plan);
        if (isGone(check.state) && !changedGiven && isStored(entry)) {
            plan.keepFolderCheck(entry, check);
        }
        if (!isGone(check.state)) {
            if (isStored(entry)) {
                plan.setAside.push_back({entry, CallerList::NewList, check.state, true});
                kept.append(std::move(entry));
                continue;
            }
            if (check.state == FolderState::Unreadable) {
                noteUncheckable(entry, CallerList::NewList, check, plan);
            }
        }
        plan.setAside.push_back({std::move(entry), CallerList::NewList, check.state, false});
    }
    return kept;
}

// The changed entries that can be reindexed now. One gone for certain (its
// volume not mounted included) is set aside; one that cannot be checked now
// refuses the apply, also when it is stored: the caller asked for a reindex
// that cannot be done now, and the new list would be stored with its new
// media types while the indexer never saw them.
Json::Value keepChangedEntries(Json::Value list, ApplyPlan& plan)
{
    Json::Value kept(Json::arrayValue);
    for (Json::Value& entry : list) {
        const FolderCheck check = plan.checkEntryFolder(entry, false);
        if (check.state == FolderState::Present) {
            kept.append(std::move(entry));
            continue;
        }
        noteIfLeadingOut(entry, check, plan);
        if (check.state == FolderState::Unreadable) {
            noteUncheckable(entry, CallerList::ChangedEntries, check, plan);
        }
        plan.setAside.push_back({std::move(entry), CallerList::ChangedEntries, check.state, false});
    }
    return kept;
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
                    StoredListSeen* seen)
{
    // Taken out of the arguments first: a caller may pass this object's own
    // members.
    Json::Value newInput = std::move(newList);
    Json::Value changedInput = std::move(changedEntries);

    ApplyPlan plan;
    action.oldFolders = readStoredList(&plan.storedListError, seen);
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
    action.newFolders = keepNewEntries(std::move(newInput), action.oldFolders, changedGiven, plan);
    action.changedFolders = keepChangedEntries(std::move(changedInput), plan);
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
    classifyChanged(action);
    classifyDeleted(action);
    plan.file = action.newFolders.empty() ? FileStep::Remove : FileStep::Write;
    return plan;
}

// The table's keys point into entries that are moved into the kept lists
// and into setAside, whose vector must move them when it grows, not copy.
static_assert(std::is_nothrow_move_constructible_v<SetAsideEntry>);

FolderCheck ApplyPlan::checkEntryFolder(const Json::Value& entry, bool keep)
{
    // An entry refused for its form (a "path" that is no string, or not
    // UTF-8) says nothing of the folder of its path: not kept.
    const auto path = entryPathView(entry);
    if (!path || !isValidUtf8(*path)) {
        return checkFolderOf(entry, shares);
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

void ApplyPlan::keepFolderCheck(const Json::Value& entry, const FolderCheck& check)
{
    if (const auto path = entryPathView(entry)) {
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
