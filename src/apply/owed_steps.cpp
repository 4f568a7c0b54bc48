// SPDX-License-Identifier: MIT
#include "apply/owed_steps.h"

#include <sys/stat.h>

#include <string>
#include <unordered_set>

#include "apply/indexer_runs.h"
#include "apply/legacy_journal.h"
#include "config/fixed_paths.h"
#include "config/whole_stored_list.h"
#include "log/system_log.h"
#include "path/share_path_views.h"
#include "platform/velk_platform.h"
#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

namespace {

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The shares whose added and updated folders wait behind the bit step.
struct BitsHold {
    bool all = false;  // the share database could not be walked
    std::unordered_set<std::string> shares;

    bool holds(const std::string& path) const
    {
        return all || (!shares.empty() && shares.count(std::string(shareNameOf(path))) != 0);
    }
};

BitsHold runBitsStep(OwedQueue& queue, FollowedList& list, std::vector<ShareBitChange>* changed)
{
    BitsHold hold;
    if (!queue.bits) {
        return hold;
    }
    const Json::Value* followed = list.current();
    if (followed == nullptr) {
        return hold;  // logged; the bits stay owed and the runs go ahead
    }
    ShareBitsResult result = bringShareBitsInStep(*followed, changed);
    if (result.inStep()) {
        queue.bits = false;
        recordStepDone(queue, queue.bitsStep);
    } else if (!result.walked) {
        hold.all = true;
    } else {
        hold.shares.insert(result.failed.begin(), result.failed.end());
    }
    return hold;
}

// What the "-A" runs of one round came to.
class RoundResults {
public:
    void added() { anyAdded_ = true; }

    void failed(OwedPair& pair, bool volumeOffline, unsigned code)
    {
        if (failures_++ == 0) {
            firstPath_ = pair.path;
            firstCode_ = code;
        }
        if (!volumeOffline) {
            counted_.push_back(&pair);
        }
    }

    // A folder that was not run because it is no longer the one checked:
    // an attempt whatever the indexer could do (logged already).
    void swapped(const OwedQueue& queue, OwedPair& pair) { countAttempt(queue, pair); }

    // Logs the failures; counts an attempt for each only when the indexer
    // succeeded on another folder in this round, so that an indexer that
    // cannot be started at all never makes a folder's runs lapse.
    void countAttempts(const OwedQueue& queue)
    {
        if (failures_ == 0) {
            return;
        }
        VELK_LOG(kIndexerRunsFailed, failures_, firstPath_.c_str(), firstCode_);
        if (!anyAdded_) {
            return;
        }
        for (OwedPair* pair : counted_) {
            countAttempt(queue, *pair);
        }
    }

private:
    static void countAttempt(const OwedQueue& queue, OwedPair& pair)
    {
        if (++pair.attempts >= kMostOwedAttempts) {
            VELK_LOG(kOwedPairDropped, pair.path.c_str(), pair.attempts);
            pair.done = true;
            recordStepDone(queue, pair.step);
        }
    }

    bool anyAdded_ = false;
    int failures_ = 0;
    std::string firstPath_;
    unsigned firstCode_ = 0;
    std::vector<OwedPair*> counted_;
};

void runOwedPair(const OwedQueue& queue, OwedPair& pair, ShareRecordCache& shares,
                 RoundResults& results)
{
    const PairAttempt attempt = runPairOfPath(pair.path, shares, [&](const char* option) {
        recordRunStarting(queue, pair.step, option);
    });
    switch (attempt.result) {
        case PairResult::Added: results.added(); [[fallthrough]];
        case PairResult::NoRuns:
            pair.done = true;
            recordStepDone(queue, pair.step);
            break;
        case PairResult::AddFailed:
            results.failed(pair, attempt.volumeOffline, static_cast<unsigned>(DORVUErrGet()));
            break;
        case PairResult::Swapped: results.swapped(queue, pair); break;
        case PairResult::NotTold: break;  // the share could not be looked up: no attempt
    }
}

}  // namespace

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
    if (stat(paths::kConfFile, &info) == 0) {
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
    if (read.state == OwedFileState::Unreadable) {
        owed.unreadable = true;
        return owed;
    }
    owed.queue = std::move(read.queue);
    const JournalRead journal = queueLegacyJournal(owed.queue);
    owed.unreadable = journal.state == OwedFileState::Unreadable;
    owed.legacyJournal = journal.state == OwedFileState::Read;
    return owed;
}

void carryOutOwedSteps(OwedQueue& queue, FollowedList& list, std::vector<ShareBitChange>* changed)
{
    ShareRecordCache shares;
    RoundResults results;
    for (OwedPair& pair : queue.sections[static_cast<size_t>(OwedSection::Deleted)]) {
        runOwedPair(queue, pair, shares, results);
    }
    const BitsHold hold = runBitsStep(queue, list, changed);
    for (OwedSection section : {OwedSection::Added, OwedSection::Updated}) {
        for (OwedPair& pair : queue.sections[static_cast<size_t>(section)]) {
            if (!hold.holds(pair.path)) {
                runOwedPair(queue, pair, shares, results);
            }
        }
    }
    results.countAttempts(queue);
    if (list.changedSinceRead()) {
        // A run (or anyone) saved another list after the bits followed one.
        queue.bits = true;
        runBitsStep(queue, list, changed);
    }
    queue.dropDone();
}

bool settleOwedQueue(OwedQueue& queue, bool legacyJournal)
{
    // The bit step alone needs no file: every apply and every recovery
    // brings the bits in step anyway.
    if (queue.pairCount() == 0) {
        if (owedQueuePresent() && removeOwedQueue(queue) != 0) {
            return false;
        }
    } else if (writeOwedQueue(queue) != 0) {
        return false;
    }
    return !legacyJournal || removeLegacyJournal() == 0;
}

}  // namespace VELKIndexUtils
