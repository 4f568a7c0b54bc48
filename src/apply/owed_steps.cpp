// SPDX-License-Identifier: MIT
#include "apply/owed_steps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "apply/indexer_runs.h"
#include "apply/legacy_journal.h"
#include "apply/folder_list.h"
#include "apply/owed_file.h"
#include "config/fixed_paths.h"
#include "config/whole_stored_list.h"
#include "log/system_log.h"
#include "path/share_path_views.h"
#include "platform/velk_platform.h"
#include "posix/system_calls.h"
#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

namespace {

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The ids of the steps `queue` still owes, in order: the steps of an apply
// cut short are looked up among them.
std::vector<StepId> idsStillOwed(const OwedQueue& queue)
{
    std::vector<StepId> ids;
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        for (const OwedPair& pair : queue.pairsOf(static_cast<OwedSection>(section))) {
            if (!pair.done) {
                ids.push_back(pair.id);
            }
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The list of `action` that the steps of `section` are queued from.
const Json::Value& listOf(const IndexFolderAction& action, OwedSection section)
{
    switch (section) {
        case OwedSection::Deleted: return action.deletedFolders;
        case OwedSection::Added: return action.addedFolders;
        case OwedSection::Updated: break;
    }
    return action.updatedFolders;
}

// The queue file as it is now, read as readOwedQueue reads it but without
// setting anything aside.
QueueRead lookAtOwedQueue()
{
    const OwedFileText file = lookAtOwedFile(paths::kOwedQueueFile);
    QueueRead read;
    read.state = file.state;
    read.error = file.error;
    if (file.state == OwedFileState::Read && !parseOwedQueue(file.text, read.queue)) {
        read.queue = OwedQueue();
        read.state = OwedFileState::SetAside;
    }
    return read;
}

}  // namespace

std::uint8_t runsOfPathIn(std::string_view path, FolderState state, ShareRecordCache& shares)
{
    std::uint8_t runs = 0;
    visitRunsOfPath(path, state, shares,
                    [&runs](const IndexerRun& run) { runs |= pairRunBit(run.option); });
    return runs;
}

StepKind stepKindOf(OwedSection section)
{
    switch (section) {
        case OwedSection::Deleted: return StepKind::Deleted;
        case OwedSection::Added: return StepKind::Added;
        case OwedSection::Updated: break;
    }
    return StepKind::Updated;
}

bool StoredFileIdentity::operator==(const StoredFileIdentity& other) const
{
    return present == other.present &&
           (!present || (device == other.device && inode == other.inode && size == other.size &&
                         sameTime(modified, other.modified) && sameTime(changed, other.changed)));
}

StoredFileIdentity identityOfStoredFile()
{
    StoredFileIdentity identity;
    struct stat info;
    if (posix::sys.stat(paths::kConfFile, &info) == 0) {
        identity = {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    return identity;
}

void FollowedList::trustWhileUnchanged(const Json::Value& ownList)
{
    own_ = &ownList;
    ownIdentity_ = identityOfStoredFile();
}

const Json::Value* FollowedList::current()
{
    read_ = true;
    readIdentity_ = identityOfStoredFile();
    if (own_ != nullptr && readIdentity_ == ownIdentity_) {
        return own_;
    }
    StoredListCheck check = readWholeStoredList();
    if (!check.trusted()) {
        VELK_LOG(kShareBitsListNotWhole, paths::kConfFile, nameOf(check.reading));
        return nullptr;
    }
    readList_ = std::move(check.list);
    return &readList_;
}

bool FollowedList::changedSinceRead() const
{
    return read_ && !(identityOfStoredFile() == readIdentity_);
}

OwedWork loadOwedWork()
{
    OwedWork owed;
    QueueRead read = readOwedQueue();
    owed.queueFile = {read.state, read.error};
    if (read.state == OwedFileState::Unreadable) {
        owed.unreadable = true;
        return owed;
    }
    owed.queue = std::move(read.queue);
    const JournalRead journal = queueLegacyJournal(owed.queue);
    owed.journalFile = {journal.state, journal.error};
    owed.unreadable = journal.state == OwedFileState::Unreadable;
    owed.legacyJournal = journal.state == OwedFileState::Read;
    return owed;
}

void StepAccountant::noteEarlier(const OwedQueue& queue)
{
    earlierEnd_ = queue.nextId();
    earlierBits_ = queue.owesBits();
}

void StepAccountant::noteOwnSteps(const IndexFolderAction& action, const OwedQueue& queue,
                                  OwnSteps own)
{
    own_ = own;
    ownPlaces_.assign(static_cast<size_t>(own.end - own.first), kNoPlace);
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        // A list's own pairs were queued in its order, one for each entry
        // that owed runs and was not queued already: each is the next entry
        // on with its path.
        const Json::Value& entries = entriesOf(listOf(action, static_cast<OwedSection>(section)));
        Json::ArrayIndex at = 0;
        for (const OwedPair& pair : queue.pairsOf(static_cast<OwedSection>(section))) {
            if (!own.holds(pair.id)) {
                continue;
            }
            while (at < entries.size() && entryPathView(entries[at]) != pair.path) {
                ++at;
            }
            if (at == entries.size()) {
                break;  // not found: the step keeps its path, as one outside the plan
            }
            ownPlaces_[static_cast<size_t>(pair.id - own.first)] = at++;
        }
    }
}

AccountedStep StepAccountant::stepOf(StepKind kind, StepId id, const std::string& path)
{
    AccountedStep step;
    step.kind = kind;
    step.id = id;
    if (kind == StepKind::Bits) {
        step.owedEarlier = earlierBits_;
        return step;
    }
    step.owedEarlier = id < earlierEnd_;
    const size_t own = static_cast<size_t>(id - own_.first);
    if (own_.holds(id) && own < ownPlaces_.size() && ownPlaces_[own] != kNoPlace) {
        step.inPlan = true;
        step.place = ownPlaces_[own];
        return step;
    }
    step.place = static_cast<std::uint32_t>(account.pathsOutsidePlan.size());
    account.pathsOutsidePlan.push_back(path);
    return step;
}

size_t StepAccountant::started(StepKind kind, StepId id, const std::string& path)
{
    account.carriedOut.push_back(stepOf(kind, id, path));
    return account.carriedOut.size() - 1;
}

void StepAccountant::noteLeftOwed(const OwedQueue& queue)
{
    const auto add = [this](StepKind kind, StepId id, const std::string& path) {
        AccountedStep step = stepOf(kind, id, path);
        step.result = StepResult::StillOwed;
        account.leftOwed.push_back(step);
    };
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        if (section == static_cast<size_t>(OwedSection::Added) && queue.owesBits()) {
            add(StepKind::Bits, queue.bitsId(), std::string());
        }
        for (const OwedPair& pair : queue.pairsOf(static_cast<OwedSection>(section))) {
            if (!pair.done) {
                add(stepKindOf(static_cast<OwedSection>(section)), pair.id, pair.path);
            }
        }
    }
}

StepAccount StepAccountant::tellCutShort(const OwedQueue& queue)
{
    try {
        const std::vector<StepId> owed = idsStillOwed(queue);
        for (AccountedStep& step : account.carriedOut) {
            if (step.result == StepResult::Foreseen) {
                const bool stillOwed = step.kind == StepKind::Bits
                                           ? queue.owesBits()
                                           : std::binary_search(owed.begin(), owed.end(), step.id);
                step.result = stillOwed ? StepResult::StillOwed : StepResult::Done;
            }
        }
        account.leftOwed.clear();  // it may have been cut short too
        noteLeftOwed(queue);
    } catch (...) {
        account.leftOwed.clear();  // the caller points to the queue file instead
    }
    return std::move(account);
}

bool queueStepsOf(const IndexFolderAction& action, ApplyPlan& plan, OwedQueue& queue,
                  pid_t queuedBy)
{
    const size_t before = queue.pairCount();
    queue.addList(action.deletedFolders, OwedSection::Deleted,
                  plan.runsOwedIn(OwedSection::Deleted), queuedBy);
    queue.addList(action.addedFolders, OwedSection::Added, plan.runsOwedIn(OwedSection::Added),
                  queuedBy);
    queue.addList(action.updatedFolders, OwedSection::Updated,
                  plan.runsOwedIn(OwedSection::Updated), queuedBy);
    return queue.pairCount() != before;
}

OwedForesight foreseeOwedSteps(const IndexFolderAction& action, ApplyPlan& plan)
{
    // The queue's place as an apply finds it under its lock: what is no
    // queue is set aside and owes nothing; a queue or journal that cannot be
    // read fails the apply before anything is done.
    OwedForesight foresight;
    QueueRead read = lookAtOwedQueue();
    foresight.wouldSetAside = read.state == OwedFileState::SetAside;
    if (read.state == OwedFileState::Unreadable) {
        foresight.unreadableError = read.error;
        foresight.unreadableFile = paths::kOwedQueueFile;
        return foresight;
    }
    // The journal is read only once the queue could be, as an apply does,
    // and its work joins the queue as owed by an earlier apply.
    const JournalRead journal = foreseeLegacyJournal(read.queue);
    if (journal.state == OwedFileState::Unreadable) {
        foresight.unreadableError = journal.error;
        foresight.unreadableFile = paths::kJournalFile;
        return foresight;
    }
    foresight.journalSetAside = journal.state == OwedFileState::SetAside;
    OwedQueue& queue = read.queue;
    StepAccountant accountant;
    accountant.noteEarlier(queue);
    // The steps owed before are checked now; this apply's own take what its
    // plan found.
    const StepId ownFirst = queue.nextId();
    plan.keepStepChecks = true;  // each deleted folder is asked for again below
    queueStepsOf(action, plan, queue);
    accountant.noteOwnSteps(action, queue, OwnSteps{ownFirst, queue.nextId()});
    queue.addBits();  // every apply brings the bits in step with the stored list
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        if (section == static_cast<size_t>(OwedSection::Added)) {
            accountant.started(StepKind::Bits, queue.bitsId(), std::string());
        }
        const OwedSection owedSection = static_cast<OwedSection>(section);
        for (const OwedPair& pair : queue.pairsOf(owedSection)) {
            const FolderState state = pair.id < ownFirst
                                          ? plan.folderStateOf(pair.path)
                                          : plan.stepFolderState(owedSection, pair.path);
            const size_t index = accountant.started(stepKindOf(owedSection), pair.id, pair.path);
            accountant.step(index).runs = runsOfPathIn(pair.path, state, plan.shares);
        }
    }
    foresight.account = std::move(accountant.account);
    // The runs' disk paths are rebuilt from the shares the plan found.
    foresight.account.shares = plan.shares;
    return foresight;
}

bool settleOwedQueue(OwedQueue& queue, ConfLock lock)
{
    queue.dropDone();
    // The bit step alone needs no file: every apply and every recovery
    // brings the bits in step anyway.
    if (queue.pairCount() == 0) {
        return !owedQueuePresent() || removeOwedQueue(queue, lock) == 0;
    }
    return writeOwedQueue(queue, lock) == 0;
}

}  // namespace VELKIndexUtils
