// SPDX-License-Identifier: MIT
// The queue of work that applies still owe once they have stored their
// lists: each owed folder's pair of indexer runs and the share-bit step, each
// taken off once it is done. Internal: not exported.
//
// The steps run in a fixed order: the pairs of deleted folders, then the
// share-bit step, then the pairs of added folders, then those of updated
// ones. A folder's pair is queued once however often it is owed, and the
// share-bit step is one step however many applies owe it.
//
// The file, beside the configuration file, is text, one JSON value a line:
//   {"owedWork":1,"steps":N}              the header
//   ["deleted","/share/folder",0]         N steps: a pair ("deleted", "added"
//   ["bits"]                              or "updated", its path, the failed
//   ["added","/share/folder",1]           attempts so far) or the bit step
//   ["run",3,"-A",1234,1767000000]        progress, appended while the steps
//   ["done",3]                            run: a run starting (step, option,
//                                         pid, time), a step done
// It is rewritten whole (temporary file, fsync, rename, directory fsync) when
// steps are queued, and only appended to while they run: a lost progress
// record only repeats a run that is harmless to repeat. Every change is made
// under the configuration lock; the running apply's records show a waiting
// one that it is making progress.
#ifndef VELK_OWED_QUEUE_H
#define VELK_OWED_QUEUE_H

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <json/json.h>

#include "apply/owed_file.h"

namespace VELKIndexUtils {

enum class OwedSection { Deleted = 0, Added = 1, Updated = 2 };
inline constexpr size_t kOwedSectionCount = 3;

struct OwedPair {
    std::string path;  // the share path whose folder is owed its runs
    int attempts = 0;  // rounds in which its "-A" failed while another succeeded
    size_t step = 0;   // its place among the steps of the queue file
    bool done = false;
};

class OwedQueue {
public:
    std::array<std::vector<OwedPair>, kOwedSectionCount> sections;
    bool bits = false;  // the share-bit step is owed
    size_t bitsStep = 0;
    // The queue file holds these steps under these numbers, so progress
    // records may name them.
    bool onFile = false;

    bool empty() const;
    size_t pairCount() const;

    // Queues the folder's pair at the end of its section, unless it is queued
    // already.
    void add(std::string_view path, OwedSection section);
    // Queues the pair of every entry of `list` with an acceptable "path" for
    // which `owesRuns` holds.
    void addList(const Json::Value& list, OwedSection section,
                 const std::function<bool(std::string_view path)>& owesRuns);
    // Takes off the pairs that are done.
    void dropDone();

    // How long each section is, to undo later additions.
    std::array<size_t, kOwedSectionCount> sizes() const;
    void truncateTo(const std::array<size_t, kOwedSectionCount>& sizes);

private:
    std::unordered_set<std::string> queued_;  // filled on the first add
    bool indexed_ = false;
};

struct QueueRead {
    OwedFileState state = OwedFileState::None;
    int error = 0;  // Unreadable: the errno
    OwedQueue queue;
};

// Reads the queue file. Something at its place that is not a regular file,
// is larger than kOwedFileLimitBytes or does not read as a queue is moved
// aside to kOwedQueueSetAsideFile, with a log line. The caller holds the
// apply lock.
QueueRead readOwedQueue();

// Parses the text of a queue file into `queue`, its progress records
// applied; false when it is not a queue. Only reads: for a look that must
// change nothing (a dry run).
bool parseOwedQueue(const std::string& text, OwedQueue& queue);

// Whether a queue file is there, or may be: a failure to look other than
// "no such file" counts as there.
bool owedQueuePresent();

// Rewrites the queue file with the steps of `queue` and renumbers them. 0,
// or -1 with the failure logged: the old file, if any, stays as it was,
// except that with `mustBeDurable` a new file whose directory could not be
// synced (so that a power cut may bring back the old one) is a failure too.
// The caller holds the apply lock; the configuration lock is taken here
// unless `confLockHeld`.
int writeOwedQueue(OwedQueue& queue, bool confLockHeld = false, bool mustBeDurable = false);

// Removes the queue file: 0 (also when there was none), or -1 logged. No
// directory sync: a queue that comes back after a power cut only repeats
// runs that are harmless to repeat.
int removeOwedQueue(OwedQueue& queue, bool confLockHeld = false);

// The apply that is running now, as its last "run" record tells it.
struct RunningApply {
    pid_t pid = 0;
    size_t step = 0;     // the step of the queue whose run it started last
    std::string option;  // that run's option: "-D" or "-A"
    time_t since = 0;    // when it started that run
};

// The apply whose last "run" record the queue file holds, when that process
// is alive now. Only looks: no lock taken (the running apply holds it), no
// file moved aside; a file that cannot be read, or is not a regular file,
// tells of no running apply.
std::optional<RunningApply> runningApply();

// Progress records of the queue's steps, appended best effort while the
// queue is on file.
void recordRunStarting(const OwedQueue& queue, size_t step, const char* option);
void recordStepDone(const OwedQueue& queue, size_t step);

}  // namespace VELKIndexUtils

#endif  // VELK_OWED_QUEUE_H
