// SPDX-License-Identifier: MIT
#include "apply/owed_worker.h"

#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <unordered_set>
#include <vector>
#include <optional>
#include <string>

#include "apply/indexer_runs.h"
#include "apply/retry_schedule.h"
#include "apply/work_observer.h"
#include "config/fixed_paths.h"
#include "log/system_log.h"
#include "path/share_path_views.h"
#include "platform/velk_platform.h"
#include "posix/monotonic_clock.h"
#include "posix/process_table.h"
#include "posix/system_calls.h"
#include "shares/share_record_cache.h"

namespace VELKIndexUtils {

namespace {

// The shares whose added and updated folders wait behind the bit step.
struct BitsHold {
    bool all = false;  // the share database could not be walked
    std::unordered_set<std::string> shares;

    bool holds(const std::string& path) const
    {
        return all || (!shares.empty() && shares.count(std::string(shareNameOf(path))) != 0);
    }
};

// The "-A" runs of one worker's time that were not carried out, for one
// log line.
class RunFailures {
public:
    void failed(const std::string& path, unsigned code)
    {
        if (count_++ == 0) {
            firstPath_ = path;
            firstCode_ = code;
        }
    }
    void log() const
    {
        if (count_ != 0) {
            VELK_LOG(kIndexerRunsFailed, count_, firstPath_.c_str(), firstCode_);
        }
    }

private:
    int count_ = 0;
    std::string firstPath_;
    unsigned firstCode_ = 0;
};

// The ids of the steps tried in one worker's time. The queue numbers its
// steps one after another, so the ids from the lowest queued when the
// worker starts are bits in one vector (150,000 ids cost 19 KiB, not the
// 4 MiB of a hash set); an id below it (a bit step not on file) or far
// beyond it goes to a set.
class TriedSteps {
public:
    explicit TriedSteps(StepId base = 0) : base_(base) {}

    // True when `id` was not tried before.
    bool insert(StepId id)
    {
        if (!inSpan(id)) {
            const bool added = others_.insert(id).second;
            size_ += added ? 1 : 0;
            return added;
        }
        const size_t bit = static_cast<size_t>(id - base_);
        if (bit >= bits_.size()) {
            bits_.resize(bit + 1 > 2 * bits_.size() ? bit + 1 : 2 * bits_.size());
        }
        if (bits_[bit]) {
            return false;
        }
        bits_[bit] = true;
        ++size_;
        return true;
    }
    size_t count(StepId id) const
    {
        if (!inSpan(id)) {
            return others_.count(id);
        }
        const size_t bit = static_cast<size_t>(id - base_);
        return bit < bits_.size() && bits_[bit] ? 1 : 0;
    }
    void erase(StepId id)
    {
        if (!inSpan(id)) {
            size_ -= others_.erase(id);
            return;
        }
        const size_t bit = static_cast<size_t>(id - base_);
        if (bit < bits_.size() && bits_[bit]) {
            bits_[bit] = false;
            --size_;
        }
    }
    size_t size() const { return size_; }

private:
    // At most 8 Mi ids in bits: 1 MiB.
    static constexpr StepId kSpan = StepId{1} << 23;

    bool inSpan(StepId id) const { return id >= base_ && id - base_ < kSpan; }

    StepId base_;
    std::vector<bool> bits_;
    std::unordered_set<StepId> others_;
    size_t size_ = 0;
};

// The lowest id of a step `queue` holds on file (its first id when none).
StepId lowestStepId(const OwedQueue& queue)
{
    StepId lowest = queue.nextId();
    if (queue.owesBits() && queue.bitsId() != kStepNotOnFile && queue.bitsId() < lowest) {
        lowest = queue.bitsId();
    }
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        for (const OwedPair& pair : queue.pairsOf(static_cast<OwedSection>(section))) {
            lowest = pair.id < lowest ? pair.id : lowest;
        }
    }
    return lowest;
}

// A step to carry out next: the bit step, or a pair of a section.
struct NextStep {
    bool bits = false;
    OwedSection section = OwedSection::Deleted;
    OwedPair* pair = nullptr;
};

class Worker {
public:
    Worker(OwedQueue& queue, FollowedList& list, FileLock& role, const WorkerTerms& terms)
        : queue_(queue), list_(list), role_(role), terms_(terms), tried_(lowestStepId(queue))
    {
    }

    WorkerEnd run();
    // The shares as this worker's runs found them.
    ShareRecordCache& shares() { return shares_; }

private:
    std::optional<NextStep> nextStep();
    void carryOut(const NextStep& step);
    void runBitsStep();
    void runPair(OwedSection section, OwedPair& pair);
    StepResult countPairResult(OwedPair& pair, const PairAttempt& attempt);
    void awaitRunOfKilledWorker();
    bool refreshIfChanged(ConfLock lock);
    bool finishUnderConfLock();
    void releaseCaller();
    void giveUpRole(const FileLock& confLock);
    bool callerWaitedEnough();
    void noteOwnStepsDone();
    void tried(StepId id)
    {
        if (tried_.insert(id) && terms_.ownSteps.holds(id) && ownLeft_ != 0) {
            --ownLeft_;
        }
    }
    void startOver();
    void countStepsInView();
    void tellStep(WorkEvent::Kind kind, const char* section, const std::string* path,
                  const char* option = "");

    OwedQueue& queue_;
    FollowedList& list_;
    FileLock& role_;
    const WorkerTerms& terms_;
    ShareRecordCache shares_;
    TriedSteps tried_;
    size_t ownLeft_ = 0;  // the caller's own steps still queued and not tried yet
    struct Cursor {
        size_t section = 0;
        size_t index = 0;
    } cursor_;
    BitsHold hold_;
    RunFailures failures_;
    std::optional<double> ownDoneAt_;
    WorkerEnd end_;
    size_t stepsInView_ = 0;  // counted only for an observer
};

// The next step in the queue's order that was not tried yet in this
// worker's time: the deleted folders' pairs, the bit step, the added and
// updated folders' pairs. A pair whose try is not due, or whose share's bit
// could not be stored, is passed over and stays queued. The search goes on
// from where the last one stopped, so a long queue is walked once; it
// starts again when the queue was read anew or the bit step queued again.
std::optional<NextStep> Worker::nextStep()
{
    const time_t now = scheduleNow();
    for (; cursor_.section < kOwedSectionCount; ++cursor_.section, cursor_.index = 0) {
        const size_t section = cursor_.section;
        if (section == static_cast<size_t>(OwedSection::Added) && cursor_.index == 0 &&
            queue_.owesBits() && tried_.count(queue_.bitsId()) == 0) {
            NextStep step;
            step.bits = true;
            return step;
        }
        const size_t pairs = queue_.pairsOf(static_cast<OwedSection>(section)).size();
        for (; cursor_.index < pairs; ++cursor_.index) {
            OwedPair& pair = queue_.pairToTry(static_cast<OwedSection>(section), cursor_.index);
            if (pair.done || tried_.count(pair.id) != 0) {
                continue;
            }
            const bool heldBack =
                section != static_cast<size_t>(OwedSection::Deleted) && hold_.holds(pair.path);
            if (heldBack || !tryIsDue(pair, now)) {
                tried(pair.id);
                continue;
            }
            NextStep step;
            step.section = static_cast<OwedSection>(section);
            step.pair = &pair;
            return step;
        }
    }
    return std::nullopt;
}

void Worker::runBitsStep()
{
    const StepId id = queue_.bitsId();
    tried(id);
    tellStep(WorkEvent::Kind::StepStarted, "bits", nullptr);
    tellStep(WorkEvent::Kind::RunStarted, "bits", nullptr, "bits");
    const size_t index =
        terms_.accountant != nullptr ? terms_.accountant->started(StepKind::Bits, id, {}) : 0;
    recordRunStarting(queue_, id, queue_.bitsStep(), "bits");
    bool done = false;
    hold_ = BitsHold();
    if (const Json::Value* followed = list_.current()) {
        const ShareBitsResult result = bringShareBitsInStep(*followed, terms_.bitsChanged);
        done = result.inStep();
        if (!result.walked) {
            hold_.all = true;
        } else {
            hold_.shares.insert(result.failed.begin(), result.failed.end());
        }
    }  // else logged: the bits stay owed and the runs go ahead
    tellStep(WorkEvent::Kind::StepEnded, "bits", nullptr);
    if (done) {
        queue_.bitsDone();
        recordStepDone(queue_, id);
    }
    if (terms_.accountant != nullptr) {
        terms_.accountant->step(index).result = done ? StepResult::Done : StepResult::StillOwed;
    }
}

// What a pair's attempt comes to: done, still owed (its failed try counted
// on the schedule, unless it says nothing of the indexer), or given up.
StepResult Worker::countPairResult(OwedPair& pair, const PairAttempt& attempt)
{
    switch (attempt.result) {
        case PairResult::Added:
        case PairResult::NoRuns:
            pair.done = true;
            recordStepDone(queue_, pair.id);
            return StepResult::Done;
        case PairResult::AddFailed:
            failures_.failed(pair.path, static_cast<unsigned>(DORVUErrGet()));
            if (attempt.volumeOffline) {
                return StepResult::StillOwed;  // says nothing of the indexer
            }
            break;
        case PairResult::Swapped: break;                         // logged; counts as a try
        case PairResult::NotTold: return StepResult::StillOwed;  // no try
    }
    if (countFailedTry(pair, scheduleNow())) {
        VELK_LOG(kOwedPairDropped, pair.path.c_str(), pair.attempts);
        pair.done = true;
        recordStepDone(queue_, pair.id);
        return StepResult::GivenUp;
    }
    recordFailedTry(queue_, pair);
    return StepResult::StillOwed;
}

void Worker::runPair(OwedSection section, OwedPair& pair)
{
    tried(pair.id);
    const char* sectionName = kOwedSectionNames[static_cast<size_t>(section)];
    tellStep(WorkEvent::Kind::StepStarted, sectionName, &pair.path);
    StepAccountant* accountant = terms_.accountant;
    const size_t index =
        accountant != nullptr ? accountant->started(stepKindOf(section), pair.id, pair.path) : 0;
    const PairAttempt attempt = runPairOfPath(pair.path, shares_, [&](const char* option) {
        recordRunStarting(queue_, pair.id, pair.step, option);
        tellStep(WorkEvent::Kind::RunStarted, sectionName, &pair.path, option);
        if (accountant != nullptr) {
            // Told as it starts: a step cut short still tells its runs.
            accountant->step(index).runs |= pairRunBit(option);
        }
    });
    tellStep(WorkEvent::Kind::StepEnded, sectionName, &pair.path);
    const StepResult result = countPairResult(pair, attempt);
    if (accountant != nullptr) {
        accountant->step(index).result = result;
    }
}

void Worker::carryOut(const NextStep& step)
{
    if (step.bits) {
        runBitsStep();
    } else {
        runPair(step.section, *step.pair);
    }
    noteOwnStepsDone();
}

void Worker::noteOwnStepsDone()
{
    if (!ownDoneAt_ && ownLeft_ == 0) {
        ownDoneAt_ = posix::secondsNow();
    }
}

// After the queue was read anew: the search starts from its head again, and
// the caller's own steps are those still queued and not tried.
void Worker::startOver()
{
    cursor_ = Cursor();
    const auto ownAndLeft = [this](StepId id) {
        return terms_.ownSteps.holds(id) && tried_.count(id) == 0;
    };
    ownLeft_ = queue_.owesBits() && ownAndLeft(queue_.bitsId()) ? 1 : 0;
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        for (const OwedPair& pair : queue_.pairsOf(static_cast<OwedSection>(section))) {
            ownLeft_ += ownAndLeft(pair.id) ? 1 : 0;
        }
    }
    countStepsInView();
}

// The steps this worker's time has in view, for an observer: those tried,
// and those queued that are still to try.
void Worker::countStepsInView()
{
    if (!workObserved()) {
        return;
    }
    stepsInView_ =
        tried_.size() + (queue_.owesBits() && tried_.count(queue_.bitsId()) == 0 ? 1 : 0);
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        for (const OwedPair& pair : queue_.pairsOf(static_cast<OwedSection>(section))) {
            stepsInView_ += !pair.done && tried_.count(pair.id) == 0 ? 1 : 0;
        }
    }
}

void Worker::tellStep(WorkEvent::Kind kind, const char* section, const std::string* path,
                      const char* option)
{
    if (!workObserved()) {
        return;
    }
    WorkEvent event;
    event.kind = kind;
    event.step = tried_.size();
    event.steps = stepsInView_ > event.step ? stepsInView_ : event.step;
    event.section = section;
    event.path = path;
    event.option = option;
    tellWorkObserver(event);
}

bool Worker::callerWaitedEnough()
{
    return terms_.limitCallerWait && ownDoneAt_ &&
           posix::secondsNow() - *ownDoneAt_ > kLockWaitSeconds;
}

// A worker that was killed may have left its last run going: the indexer
// tool does not hold the role. Before that folder's pair runs again, the
// stray run must end, or it would end last and undo the new pair. It is
// waited for at most the bounded wait; then the pair stays owed.
void Worker::awaitRunOfKilledWorker()
{
    if (queue_.unfinishedRun() == nullptr) {
        return;
    }
    const RunRecord& run = *queue_.unfinishedRun();
    const pid_t self = getpid();
    if (run.pid == self && run.processStart == posix::processStartTime(self)) {
        return;  // this worker's own
    }
    const OwedPair* pair = queue_.pairWithId(run.id);
    if (pair == nullptr) {
        return;  // the bit walk, or a step done since: no process to wait for
    }
    const auto diskPath = shares_.diskPathOf(pair->path);
    if (!diskPath) {
        return;  // its share cannot be looked up: the pair is not run now either
    }
    const double deadline = posix::secondsNow() + kLockWaitSeconds;
    long pauseMs = 20;
    for (;;) {
        std::vector<pid_t> running;
        bool told = true;
        for (const char* option : {"-D", "-A"}) {
            told = posix::processesEndingIn({option, *diskPath, "-P", "media"}, running) && told;
        }
        if (told && running.empty()) {
            return;
        }
        if (posix::secondsNow() >= deadline) {
            tried(pair->id);  // still going, or cannot be told: the pair stays owed
            return;
        }
        const timespec pause{0, pauseMs * 1000000L};
        posix::sys.nanosleep(&pause, nullptr);
        pauseMs = pauseMs * 2 > 100 ? 100 : pauseMs * 2;
    }
}

// Reads the queue file again when someone else changed it (another apply
// queued steps): the steps tried in this worker's time keep their ids.
bool Worker::refreshIfChanged(ConfLock lock)
{
    std::optional<FileLock> confLock;
    if (lock == ConfLock::TakeIt) {
        confLock.emplace(paths::kConfLockFile);
        if (!confLock->held()) {
            return false;
        }
    }
    if (owedQueueFileUnchanged(queue_)) {
        return false;
    }
    QueueRead read = readOwedQueue();
    if (read.state == OwedFileState::Unreadable) {
        return false;  // logged; what this worker knows stays owed
    }
    const bool bitsOwed = queue_.owesBits() && tried_.count(queue_.bitsId()) == 0;
    queue_.readAnew(std::move(read.queue));
    if (bitsOwed && !queue_.owesBits()) {
        queue_.addBits();  // owed by every apply, on file or not
        tried_.erase(queue_.bitsId());
    }
    startOver();
    return true;
}

// The worker's last look, under the configuration lock: steps queued
// meanwhile are taken in; a stored list that changed since the bits
// followed it is followed again; else the queue file is brought in line
// and the role given up while the lock is still held, so that an apply that
// stores next finds the role free.
bool Worker::finishUnderConfLock()
{
    FileLock confLock(paths::kConfLockFile);
    if (confLock.held()) {
        if (refreshIfChanged(ConfLock::Held)) {
            return false;
        }
        if (list_.changedSinceRead()) {
            // A run, or an apply that handed over, stored another list since
            // the bits followed one: they follow the last one stored.
            queue_.addBits();
            tried_.erase(queue_.bitsId());  // not on file: the id of one tried before
            cursor_ = Cursor();
            countStepsInView();
            return false;
        }
    } else {
        confLock.logFailure();
    }
    giveUpRole(confLock);
    return true;
}

// Brings the file in line with what is still owed and gives the role up,
// both while the configuration lock is held when it could be had.
void Worker::giveUpRole(const FileLock& confLock)
{
    queue_.forgetWorker();  // no worker once the role is given up
    end_.queueNotSettled = !confLock.held() || !settleOwedQueue(queue_, ConfLock::Held);
    role_.release();
}

// The caller has waited long enough: what was not tried stays queued, for
// the next apply (which takes the role itself) or a recovery.
void Worker::releaseCaller()
{
    FileLock confLock(paths::kConfLockFile);
    if (confLock.held()) {
        refreshIfChanged(ConfLock::Held);  // never write over steps queued meanwhile
    }
    giveUpRole(confLock);
}

WorkerEnd Worker::run()
{
    startOver();
    recordWorkerTakingOver(queue_);
    awaitRunOfKilledWorker();
    noteOwnStepsDone();
    for (;;) {
        if (queue_.fileMayHaveChanged()) {
            refreshIfChanged(ConfLock::TakeIt);  // a record showed another apply's rewrite
        }
        if (callerWaitedEnough()) {
            releaseCaller();
            break;
        }
        if (const std::optional<NextStep> step = nextStep()) {
            carryOut(*step);
            continue;
        }
        if (finishUnderConfLock()) {
            break;
        }
    }
    failures_.log();
    return end_;
}

}  // namespace

WorkerEnd workAsWorker(OwedQueue& queue, FollowedList& list, FileLock& role,
                       const WorkerTerms& terms)
{
    Worker worker(queue, list, role, terms);
    // The account rebuilds its runs' disk paths from the worker's shares,
    // also when the worker's time is cut short.
    const auto keepShares = [&worker, &terms] {
        if (terms.accountant != nullptr) {
            terms.accountant->account.shares = std::move(worker.shares());
        }
    };
    WorkerEnd end;
    try {
        end = worker.run();
    } catch (...) {
        keepShares();
        throw;
    }
    keepShares();
    queue.dropDone();
    return end;
}

OwnSteps stepsAddedSince(StepId nextIdBefore, const OwedQueue& after)
{
    OwnSteps own;
    own.first = nextIdBefore;
    own.end = after.nextId() > nextIdBefore ? after.nextId() : nextIdBefore;
    return own;
}

}  // namespace VELKIndexUtils
