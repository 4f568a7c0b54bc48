// SPDX-License-Identifier: MIT
// What the carrying out of owed work needs around the worker: the stored
// list the bit step follows, the owed work read at the start, the account of
// the steps for a caller that tells them, and a dry run's foresight.
// Internal: not exported.
#ifndef VELK_OWED_STEPS_H
#define VELK_OWED_STEPS_H

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

#include "apply/apply_plan.h"
#include "apply/owed_queue.h"
#include "apply/share_bits.h"
#include "apply/step_account.h"

namespace VELKIndexUtils {

// The runs the folder of `path` would be given now, in `state`, as bits of
// kPairRuns: none when its share cannot be looked up.
std::uint8_t runsOfPathIn(std::string_view path, FolderState state, ShareRecordCache& shares);

// The kind of step a pair of this section is.
StepKind stepKindOf(OwedSection section);

// Which file the configuration file is now: told apart by identity, size
// and times, so that a save by anyone shows.
struct StoredFileIdentity {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const StoredFileIdentity& other) const;
};

StoredFileIdentity identityOfStoredFile();

// The list that the share-bit step follows: the stored list as it reads when
// the step runs, and only a list that reads whole. While the file is the one
// an apply has just stored, that apply's own list stands for it.
class FollowedList {
public:
    // From now on, `ownList` stands for the stored file while the file is
    // the one that is there now. `ownList` must outlive this object.
    void trustWhileUnchanged(const Json::Value& ownList);

    // The list to follow now, or null (logged) when the stored file does not
    // read whole.
    const Json::Value* current();

    // Whether the stored file is another one than at the last current().
    bool changedSinceRead() const;

private:
    const Json::Value* own_ = nullptr;
    StoredFileIdentity ownIdentity_;
    StoredFileIdentity readIdentity_;
    bool read_ = false;
    Json::Value readList_;
};

// Everything owed: the queue, and the work of a journal of an earlier
// release, added to it.
struct OwedWork {
    OwedQueue queue;
    bool unreadable = false;     // a queue or journal is there but cannot be read now (logged)
    bool legacyJournal = false;  // a journal was queued: remove it once the queue is on file

    // How each record read: the journal is not read (None) when the queue
    // could not be.
    struct RecordRead {
        OwedFileState state = OwedFileState::None;
        int error = 0;  // Unreadable: the errno
    };
    RecordRead queueFile;
    RecordRead journalFile;
};

// Reads the queue and a journal of an earlier release. The caller holds the
// configuration lock.
OwedWork loadOwedWork();

// The steps an apply queued itself: the ids it gave them, one run of ids
// (every step queued takes the queue's next id, and an apply queues all of
// its own under one hold of the configuration lock). A set of 150,000 ids
// would cost megabytes where two numbers do.
struct OwnSteps {
    StepId first = 0;
    StepId end = 0;  // one past the last; empty when first == end

    bool holds(StepId id) const { return id >= first && id < end; }
};

// Keeps the account of the steps of one apply. The steps that the queue
// holds when noteEarlier() is called are told as owed by an earlier apply;
// the steps queued after that are the apply's own.
class StepAccountant {
public:
    void noteEarlier(const OwedQueue& queue);
    // The apply's own steps are `own` of `queue`, queued from the lists of
    // `action` (which outlive the account): each folder's step is told by
    // the place of its entry there.
    void noteOwnSteps(const IndexFolderAction& action, const OwedQueue& queue, OwnSteps own);
    // Appends a step carried out (result still to be told); its index.
    // `path` is read only for a step that no list of the plan holds.
    size_t started(StepKind kind, StepId id, const std::string& path);
    AccountedStep& step(size_t index) { return account.carriedOut[index]; }
    // Fills the steps left owed from what `queue` still holds (a pair
    // marked done is not owed).
    void noteLeftOwed(const OwedQueue& queue);
    // The account of an apply cut short (by an exception) after its list was
    // stored: a step carried out whose result was not told yet is done when
    // the queue no longer owes it, else still owed; the steps left owed are
    // what the queue still holds. Throws nothing: when memory runs out, no
    // step is told as left owed.
    StepAccount tellCutShort(const OwedQueue& queue);

    StepAccount account;

private:
    AccountedStep stepOf(StepKind kind, StepId id, const std::string& path);

    // The ids below this one were queued before the apply: owed earlier.
    StepId earlierEnd_ = 0;
    bool earlierBits_ = false;
    OwnSteps own_;
    // For each of the apply's own ids (from own_.first), the place of its
    // entry in the plan's list, or kNoPlace.
    std::vector<std::uint32_t> ownPlaces_;
    static constexpr std::uint32_t kNoPlace = UINT32_MAX;
};

// Queues the pairs of runs the classified lists of `action` owe (a folder
// outside the shares or of no share owes none), as queued by `queuedBy`.
// True when any was added.
bool queueStepsOf(const IndexFolderAction& action, ApplyPlan& plan, OwedQueue& queue,
                  pid_t queuedBy = 0);

// What an apply would carry out now, as a dry run tells it: the steps the
// queue holds now (owed by earlier applies, a journal of an earlier release
// among them) and those of `action`, in the order they would run, with their
// runs. Only reads; takes no lock.
struct OwedForesight {
    StepAccount account;
    // The queue file, or a journal of an earlier release, could not be
    // read now (its errno, and which file): a real apply would fail, since
    // what is owed cannot be told; the account is empty.
    int unreadableError = 0;
    const char* unreadableFile = nullptr;
    // Something at the queue's place is no queue: a real apply would set it
    // aside and owe nothing of it.
    bool wouldSetAside = false;
    // The journal of an earlier release does not read as one: a real apply
    // would set it aside, and the folders it owed are unknown.
    bool journalSetAside = false;
};
OwedForesight foreseeOwedSteps(const IndexFolderAction& action, ApplyPlan& plan);

// Brings the file in line with the queue after a worker's time: removed
// when no pair is owed (a bit step left alone is owed by every apply and
// recovery anyway), else rewritten with what is. False when the file could
// not be brought in line (logged): the old one, which owes at least as much,
// stays.
bool settleOwedQueue(OwedQueue& queue, ConfLock lock);

}  // namespace VELKIndexUtils

#endif  // VELK_OWED_STEPS_H
