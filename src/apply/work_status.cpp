// SPDX-License-Identifier: MIT
#include "apply/work_status.h"

#include <cstring>

#include "apply/owed_file.h"
#include "apply/work_observer.h"
#include "config/fixed_paths.h"
#include "posix/held_locks.h"
#include "posix/process_table.h"

namespace VELKIndexUtils {

namespace {

// Tells what the worker does and what is owed by combining the holder of the apply lock with the
// queue and journal files. readWorkStatus looks at the role, reads both files into a fresh status,
// then looks at the role again and repeats while the two looks differ. The role comes first
// because readQueue needs the holder to tell a run of the present worker from one left by a worker
// that is gone. The queued steps are listed before the run is looked up, since its section and
// path come from them.
struct RoleLook {
    WorkStatus::Role role = WorkStatus::Role::CannotTell;
    pid_t holder = 0;
    std::string problemPath;
    int error = 0;

    // The holder counts too, so a handover from one worker to another shows although both looks
    // say Held. The problem fields do not count: two looks that cannot tell are equal whatever the
    // reason.
    bool operator==(const RoleLook& other) const
    {
        return role == other.role && holder == other.holder;
    }
};

RoleLook lookAtRole()
{
    const posix::FlockHolding holding = posix::flockHolding(paths::kApplyLockFile);
    RoleLook look;
    switch (holding.state) {
        case posix::FlockState::Held:
            look.role = WorkStatus::Role::Held;
            look.holder = holding.holder;
            break;
        case posix::FlockState::Free: look.role = WorkStatus::Role::Free; break;
        case posix::FlockState::CannotTell:
            look.problemPath =
                holding.tableUnreadable ? posix::kLockTablePath : paths::kApplyLockFile;
            look.error = holding.error;
            break;
    }
    return look;
}

// Whether a record of the queue names the process `pid` now: the same pid
// and, where both can be told, the same start (pids are reused).
bool namesProcess(pid_t recorded, unsigned long long recordedStart, pid_t pid)
{
    // A holder of 0 is one without a known pid; without the second test a record with pid 0 would
    // match it.
    if (recorded != pid || pid <= 0) {
        return false;
    }
    const unsigned long long start = posix::processStartTime(pid);
    // A start of 0 means not told, and then the pid alone decides. With equal pids, recorded 5000
    // against 5000 or 0 matches, while 5000 against 9000 is a reused pid.
    return start == 0 || recordedStart == 0 || start == recordedStart;
}

void listSteps(OwedQueue& queue, std::vector<QueuedStep>& steps)
{
    for (size_t section = 0; section < kOwedSectionCount; ++section) {
        // The bit step goes in ahead of the added folders, even when none are queued, as the test
        // is on the section and not on its pairs.
        if (section == static_cast<size_t>(OwedSection::Added) && queue.owesBits()) {
            QueuedStep bits;
            bits.id = queue.bitsId();
            bits.section = "bits";
            bits.queuedBy = queue.bitsQueuedBy();
            steps.push_back(std::move(bits));
        }
        for (const OwedPair& pair : queue.pairsOf(static_cast<OwedSection>(section))) {
            QueuedStep step;
            step.id = pair.id;
            step.section = kOwedSectionNames[section];
            step.path = pair.path;
            step.queuedBy = pair.queuedBy;
            step.failedTries = pair.attempts;
            step.lastTry = pair.lastTry;
            steps.push_back(std::move(step));
        }
    }
}

std::optional<RunUnderWay> runUnderWay(OwedQueue& queue, const std::vector<QueuedStep>& steps)
{
    if (queue.unfinishedRun() == nullptr) {
        return std::nullopt;
    }
    const RunRecord& record = *queue.unfinishedRun();
    RunUnderWay run;
    run.id = record.id;
    run.option = record.option;
    run.pid = record.pid;
    run.since = record.since;
    // The run record holds only the step's id, so the section and path are taken from the queued
    // step with that id.
    for (const QueuedStep& step : steps) {
        if (step.id == record.id) {
            run.section = step.section;
            run.path = step.path;
            return run;
        }
    }
    return std::nullopt;  // its step is no longer queued: that run is over
}

RecordState stateOf(const OwedFileText& file, std::string& problem)
{
    switch (file.state) {
        case OwedFileState::None: return RecordState::None;
        case OwedFileState::Read: return RecordState::Read;
        case OwedFileState::SetAside: problem = file.whyAside; return RecordState::NotARecord;
        case OwedFileState::Unreadable: problem = std::strerror(file.error); break;
    }
    return RecordState::Unreadable;
}

void readQueue(WorkStatus& status, const RoleLook& role)
{
    const OwedFileText file = lookAtOwedFile(paths::kOwedQueueFile);
    status.queue = stateOf(file, status.queueProblem);
    if (status.queue != RecordState::Read) {
        return;
    }
    OwedQueue queue;
    std::vector<std::string> dropped;
    // A file that could be read may still fail to parse; its state is then lowered to NotARecord
    // and no steps are listed.
    if (!parseOwedQueue(file.text, queue, &dropped)) {
        status.queue = RecordState::NotARecord;
        status.queueProblem = "does not read as a queue";
        return;
    }
    status.unreadableSteps = dropped.size();
    listSteps(queue, status.steps);
    std::optional<RunUnderWay> run = runUnderWay(queue, status.steps);
    const bool held = role.role == WorkStatus::Role::Held;
    const std::optional<WorkerRecord>& worker = queue.worker();
    // A worker record left by an earlier holder does not match, so workerSince stays unset.
    if (held && worker && namesProcess(worker->pid, worker->processStart, role.holder)) {
        status.workerSince = worker->since;
    }
    if (run) {
        // A run was returned, so unfinishedRun() is not null here.
        const unsigned long long start = queue.unfinishedRun()->processStart;
        if (held && namesProcess(run->pid, start, role.holder)) {
            status.run = std::move(run);
        } else if (role.role != WorkStatus::Role::CannotTell) {
            // A run of pid 812 is stray when pid 900 holds the role or nobody does; when the role
            // cannot be told, the run is reported as neither.
            status.strayRun = std::move(run);
        }
    }
}

}  // namespace

bool WorkStatus::idle() const
{
    // A queue file that reads but lists no steps still makes this false.
    return role == Role::Free && queue == RecordState::None && journal == RecordState::None;
}

bool WorkStatus::cannotTell() const
{
    return role == Role::CannotTell || queue == RecordState::NotARecord ||
           queue == RecordState::Unreadable || journal == RecordState::NotARecord ||
           journal == RecordState::Unreadable;
}

WorkStatus readWorkStatus()
{
    // The role is looked at before and after the files: a worker that came
    // or went between would make them tell of another moment than the
    // role. A few looks give one that holds still; else the last is told.
    WorkStatus status;
    RoleLook role = lookAtRole();
    for (int look = 0; look < 3; ++look) {
        // Starting afresh keeps a repeated pass from appending the same steps twice.
        status = WorkStatus();
        readQueue(status, role);
        const OwedFileText journal = lookAtOwedFile(paths::kJournalFile);
        status.journal = stateOf(journal, status.journalProblem);
        const RoleLook after = lookAtRole();
        if (after == role) {
            break;
        }
        // The closing look opens the next pass, so three passes take at most four looks.
        role = after;
    }
    status.role = role.role;
    status.workerPid = role.holder;
    status.roleProblemPath = role.problemPath;
    status.roleError = role.error;
    return status;
}

}  // namespace VELKIndexUtils
