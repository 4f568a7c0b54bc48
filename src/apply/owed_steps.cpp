// SPDX-License-Identifier: MIT
#include "apply/owed_steps.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <unordered_set>

#include "apply/indexer_runs.h"
#include "apply/legacy_journal.h"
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

// Whether `queue` still owes the step: the bits, or a pair of its folder not
// done yet.
bool stillOwes(const OwedQueue& queue, const AccountedStep& step)
{
    if (step.kind == StepKind::Bits) {
        return queue.owesBits();
    }
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        if (stepKindOf(static_cast<OwedSection>(section)) != step.kind) {
            continue;
        }
        for (const OwedPair& pair : queue.pairsOf(static_cast<OwedSection>(section))) {
            if (pair.path == step.path && !pair.done) {
                return true;
            }
        }
    }
    return false;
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

std::vector<IndexerRun> runsOfPathIn(const std::string& path, FolderState state,
                                     ShareRecordCache& shares)
{
    std::vector<IndexerRun> runs;
    visitRunsOfPath(path, state, shares, [&runs](const IndexerRun& run) { runs.push_back(run); });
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
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        for (const OwedPair& pair : queue.pairsOf(static_cast<OwedSection>(section))) {
            earlierPaths_.insert(pair.path);
        }
    }
    earlierBits_ = queue.owesBits();
}

bool StepAccountant::owedEarlier(StepKind kind, const std::string& path) const
{
    return kind == StepKind::Bits ? earlierBits_ : earlierPaths_.count(path) != 0;
}

size_t StepAccountant::started(StepKind kind, const std::string& path)
{
    AccountedStep step;
    step.kind = kind;
    step.path = path;
    step.owedEarlier = owedEarlier(kind, path);
    account.carriedOut.push_back(std::move(step));
    return account.carriedOut.size() - 1;
}

void StepAccountant::noteLeftOwed(const OwedQueue& queue)
{
    const auto add = [this](StepKind kind, const std::string& path) {
        AccountedStep step;
        step.kind = kind;
        step.path = path;
        step.owedEarlier = owedEarlier(kind, path);
        step.result = StepResult::StillOwed;
        account.leftOwed.push_back(std::move(step));
    };
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        if (section == static_cast<size_t>(OwedSection::Added) && queue.owesBits()) {
            add(StepKind::Bits, std::string());
        }
        for (const OwedPair& pair : queue.pairsOf(static_cast<OwedSection>(section))) {
            if (!pair.done) {
                add(stepKindOf(static_cast<OwedSection>(section)), pair.path);
            }
        }
    }
}

StepAccount StepAccountant::tellCutShort(const OwedQueue& queue)
{
    try {
        for (AccountedStep& step : account.carriedOut) {
            if (step.result == StepResult::Foreseen) {
                step.result = stillOwes(queue, step) ? StepResult::StillOwed : StepResult::Done;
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
    size_t earlierPairs[kOwedSectionCount];
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        earlierPairs[section] = queue.pairsOf(static_cast<OwedSection>(section)).size();
    }
    plan.keepStepChecks = true;  // each deleted folder is asked for again below
    queueStepsOf(action, plan, queue);
    queue.addBits();  // every apply brings the bits in step with the stored list
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        if (section == static_cast<size_t>(OwedSection::Added)) {
            accountant.started(StepKind::Bits, std::string());
        }
        const StepKind kind = stepKindOf(static_cast<OwedSection>(section));
        const std::vector<OwedPair>& pairs = queue.pairsOf(static_cast<OwedSection>(section));
        for (size_t at = 0; at < pairs.size(); ++at) {
            const std::string& path = pairs[at].path;
            const FolderState state =
                at < earlierPairs[section]
                    ? plan.folderStateOf(path)
                    : plan.stepFolderState(static_cast<OwedSection>(section), path);
            const size_t index = accountant.started(kind, path);
            accountant.account.carriedOut[index].runs = runsOfPathIn(path, state, plan.shares);
        }
    }
    foresight.account = std::move(accountant.account);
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
