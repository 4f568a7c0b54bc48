// SPDX-License-Identifier: MIT
// The queue of work that applies still owe once they have stored their
// lists: each owed folder's pair of indexer runs and the share-bit step, each
// taken off once it is done. Internal: not exported.
//
// The steps run in a fixed order: the pairs of deleted folders, then the
// share-bit step, then the pairs of added folders, then those of updated
// ones. A folder's pair is queued once however often it is owed, and the
// share-bit step is one step however many applies owe it, except that a
// step whose run has started is never merged with a new one: the new one is
// queued behind it, so that a run that started before a change never stands
// for the change.
//
// Every step has an id that never changes while the queue exists; progress
// records name ids, so a rewrite of the file by another apply never makes a
// record mark the wrong step.
//
// The file, beside the configuration file, is text, one JSON value a line:
//   {"owedWork":1,"steps":N,"nextId":K}    the header
//   ["deleted","/share/folder",0]         N steps: a pair ("deleted", "added"
//   ["bits"]                              or "updated", its path, the failed
//   ["added","/share/folder",1]           tries so far) or the bit step
//   ["step",2,17,1767000000,1766990000,812]
//                                         a step's id, the time of its last
//                                         failed try and of its first, and
//                                         the pid of the apply that queued it
//   ["worker",812,4711,1767000000]        records, appended while the steps
//   ["run",2,"-A",812,1767000000,4711,17]  run: a worker taking over (pid,
//   ["finished",17]                       process start time, time), a run
//   ["tried",17,2,1767000300,1766990000]  starting (place, option, pid, time,
//                                         process start, id), a step done,
//                                         a failed try counted
// Whose steps the worker carries out is told by the pid each step was
// queued by: an apply that handed its steps over takes no lock again to say
// so, since every lock taken beside a busy worker is a turn a waiting store
// may miss.
// A release that knows only the header's first two members, the step lines
// and ["done",place] records reads this file as a queue too: it ignores
// every other line, so a downgrade keeps the work (it may repeat runs).
//
// It is rewritten whole (temporary file, fsync, rename, directory fsync) when
// steps are queued, and only appended to while they run: a lost progress
// record only repeats a run that is harmless to repeat. Every change is made
// under the configuration lock.
#ifndef VELK_OWED_QUEUE_H
#define VELK_OWED_QUEUE_H

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <json/json.h>

#include "apply/owed_file.h"
#include "apply/queued_paths.h"

namespace VELKIndexUtils {

enum class OwedSection { Deleted = 0, Added = 1, Updated = 2 };
inline constexpr size_t kOwedSectionCount = 3;

using StepId = std::uint64_t;
// The id of a bit step that is not on file: a worker's or a recovery's own.
// The file's ids start at 1, so no apply that numbers its steps from the
// file meanwhile gives one of them this id (and takes it for that step's
// progress records).
inline constexpr StepId kStepNotOnFile = 0;

struct OwedPair {
    std::string path;         // the share path whose folder is owed its runs
    StepId id = 0;            // never changes while the queue exists
    int attempts = 0;         // failed tries of its "-A" so far
    pid_t queuedBy = 0;       // the apply that queued it (beside attempts: no padding)
    time_t lastTry = 0;       // when the last failed try was (0: none yet)
    time_t firstFailure = 0;  // when the first failed try was
    size_t step = 0;          // its place among the steps of the queue file
    bool done = false;
};

// A run that a worker recorded as starting.
struct RunRecord {
    StepId id = 0;
    std::string option;  // "-D", "-A", or "bits" for the share-bit walk
    pid_t pid = 0;
    unsigned long long processStart = 0;  // of that pid, in clock ticks since boot
    time_t since = 0;
    bool finished = false;  // its step was done after it started
};

// The worker that took over last: its pid, process start and when.
struct WorkerRecord {
    pid_t pid = 0;
    unsigned long long processStart = 0;
    time_t since = 0;
};

// What the queue file is as a queue knows it: a change by anyone else
// (another apply queueing steps) shows as another file, size or change time.
// The time is needed: a rewrite is a new file, but the file system may give
// it the inode of one freed just before (ext4 does), and it may be exactly as
// long as the file last seen.
struct OwedFileMark {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;  // -1: not known
    timespec changed{};
    bool operator==(const OwedFileMark& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

class OwedQueue {
public:
    bool empty() const;
    size_t pairCount() const;

    // The pairs queued in `section`, in their order.
    const std::vector<OwedPair>& pairsOf(OwedSection section) const;
    // The pair at `index` of `section`, for the worker that tries it: it
    // counts the pair's tries and marks it done there. Which pairs are
    // queued stays the queue's.
    OwedPair& pairToTry(OwedSection section, size_t index);
    // The pair with this id, or null.
    const OwedPair* pairWithId(StepId id) const;

    // Whether the share-bit step is owed.
    bool owesBits() const;
    // The bit step's id (kStepNotOnFile while it is the caller's own), its
    // place among the steps of the file, and the apply that queued it (0:
    // none named). Meaningful while owesBits() holds.
    StepId bitsId() const;
    // The id the next step queued takes: every step queued from now on has
    // this one or a later one.
    StepId nextId() const;
    size_t bitsStep() const;
    pid_t bitsQueuedBy() const;

    // The run recorded as starting last, unless its step was done or its try
    // counted since; null when there is none.
    const RunRecord* unfinishedRun() const;
    // Whether the run of this step is that one.
    bool started(StepId id) const;
    // The worker that took over last, as recorded.
    const std::optional<WorkerRecord>& worker() const;
    // The role is given up: the queue tells of no worker any more.
    void forgetWorker();

    // The queue file held these steps under these numbers (so progress
    // records may name them), but a record appended since found it rewritten
    // by someone else, or could not be appended: it is to be read again.
    bool fileMayHaveChanged() const;
    // Becomes `fresh`, the file read anew, but keeps the record of the worker
    // that this queue has: this process's own, which the file may lack (a
    // record is appended best effort).
    void readAnew(OwedQueue&& fresh);

    // Queues the folder's pair at the end of its section, unless it is queued
    // already and its runs have not started.
    void add(std::string_view path, OwedSection section, pid_t queuedBy = 0);
    // Queues the pair of every entry of `list` with an acceptable "path" for
    // which `owesRuns` holds.
    void addList(const Json::Value& list, OwedSection section,
                 const std::function<bool(std::string_view path)>& owesRuns, pid_t queuedBy = 0);
    // Frees the index of queued paths that add keeps; the next add builds
    // it again. For a queue that takes no more pairs for a while (a worker's).
    void forgetQueuedPaths();
    // Queues the share-bit step, unless it is queued and has not started.
    // An apply that queues it on file now names itself (`queuedBy`), and the
    // step takes the next id; without one it is the caller's own and takes
    // kStepNotOnFile, until it is written.
    void addBits(pid_t queuedBy = 0);
    // The share-bit step is done: it is no longer owed.
    void bitsDone();
    // Takes off the pairs that are done.
    void dropDone();
    // Every id the queue holds now.
    std::unordered_set<StepId> ids() const;

    // The queue as it was before a caller queued more, to undo that: which
    // steps were queued and which ids were given.
    class Checkpoint {
    public:
        // Whether the queue was on file then.
        bool wasOnFile() const { return onFile_; }
        // The id the next step queued after it takes.
        StepId nextId() const { return nextId_; }

    private:
        friend class OwedQueue;
        std::array<size_t, kOwedSectionCount> sizes_{};
        bool bits_ = false;
        StepId bitsId_ = 0;
        pid_t bitsQueuedBy_ = 0;
        StepId nextId_ = 1;
        bool onFile_ = false;
    };
    Checkpoint checkpoint() const;
    // Takes off what was queued since `before` and gives the ids back. The
    // file is not touched: the caller writes or removes it.
    void rollBackTo(const Checkpoint& before);

private:
    // Everything the queue file holds of the queue, and how the file stands.
    // Only the file's reader and writer (owed_queue.cpp) see it whole.
    struct State {
        std::array<std::vector<OwedPair>, kOwedSectionCount> sections;
        bool bits = false;  // the share-bit step is owed
        StepId bitsId = 0;
        size_t bitsStep = 0;
        pid_t bitsQueuedBy = 0;
        StepId nextId = 1;
        std::optional<RunRecord> lastRun;
        std::optional<WorkerRecord> worker;
        bool onFile = false;
        OwedFileMark fileMark;
    };
    friend class OwedQueueFile;

    OwedPair* findPair(StepId id);

    State state_;
    QueuedPaths queued_;  // the pairs whose runs have not started; filled on the first add
    bool indexed_ = false;
    bool noteQueued(std::string_view path, size_t section, size_t index);
};

struct QueueRead {
    OwedFileState state = OwedFileState::None;
    int error = 0;  // Unreadable: the errno
    OwedQueue queue;
};

// Reads the queue file. Something at its place that is not a regular file,
// is larger than kOwedFileLimitBytes or whose header does not read as a
// queue's is moved aside, with a log line; a step line that does not read is
// dropped alone, logged with its text. The caller holds the configuration
// lock.
QueueRead readOwedQueue();

// Parses the text of a queue file into `queue`, its progress records
// applied; false when it is not a queue. The text of each step line that
// does not read goes to `dropped` when it is not null. Only reads: for a look
// that must change nothing (a dry run).
bool parseOwedQueue(const std::string& text, OwedQueue& queue,
                    std::vector<std::string>* dropped = nullptr);

// Whether a queue file is there, or may be: a failure to look other than
// "no such file" counts as there.
bool owedQueuePresent();

// Whether a new file must survive a power cut before anything goes on.
enum class Durability { BestEffort, Required };

// Whether the caller holds the configuration lock already.
enum class ConfLock { TakeIt, Held };

// Rewrites the queue file with the steps of `queue` and renumbers them. 0,
// or -1 with the failure logged: the old file, if any, stays as it was,
// except that with Durability::Required a new file whose directory could not
// be synced (so that a power cut may bring back the old one) is a failure
// too.
int writeOwedQueue(OwedQueue& queue, ConfLock lock, Durability durability = Durability::BestEffort);

// Removes the queue file: 0 (also when there was none), or -1 logged. No
// directory sync: a queue that comes back after a power cut only repeats
// runs that are harmless to repeat.
int removeOwedQueue(OwedQueue& queue, ConfLock lock);

// The apply whose run the queue file recorded as starting last, and that
// run, whether or not that process is alive: whether an apply runs now is
// told by its lock, never by a pid. Only looks: no lock taken, no file moved
// aside; a file that cannot be read, or is not a regular file, tells of none.
struct RunningApply {
    pid_t pid = 0;
    size_t step = 0;     // the place of the step whose run it started last
    std::string option;  // that run's option: "-D" or "-A" ("bits": the bit walk)
    time_t since = 0;    // when it started that run
};
std::optional<RunningApply> runningApply();

// Progress records of the queue's steps, appended best effort while the
// queue is on file, each under the configuration lock (taken here unless
// `lock` says it is held). A record appended to a file that someone else
// rewrote meanwhile still names the right step (by its id); the queue's
// file mark then no longer matches, so that the caller reads the file again.
void recordWorkerTakingOver(OwedQueue& queue);
void recordRunStarting(OwedQueue& queue, StepId id, size_t step, const char* option);
void recordStepDone(OwedQueue& queue, StepId id, ConfLock lock = ConfLock::TakeIt);
void recordFailedTry(OwedQueue& queue, const OwedPair& pair);

// Whether the queue file is still the one `queue` last read or wrote. The
// caller holds the configuration lock.
bool owedQueueFileUnchanged(const OwedQueue& queue);

}  // namespace VELKIndexUtils

#endif  // VELK_OWED_QUEUE_H
